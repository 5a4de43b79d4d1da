#include "mcp/fences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../tests/support/fault_server.h"
#include "base/syntax_error.h"
#include "support/testutil.h"

namespace zorv::mcp {
namespace {

namespace fs = std::filesystem;
using shared::testing::TempDir;

using shared::testing::ReadAll;
using shared::testing::WriteFile;

std::string WrongOf(const Err& e) {
  const auto* syn = As<SyntaxError>(e);
  return syn != nullptr ? syn->wrong : "not a usage error: " + e.Message();
}

TEST(Fences, Inside) {
  struct {
    const char* root;
    const char* path;
    bool want;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b", "/a/b/c", true}, {"/a/b", "/a/bc", false},
      {"/a/b", "/a", false},    {"/", "/anything", true}, {"/a/b", "", false},
      {"/a/b", "a/b/c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.path);
    EXPECT_EQ(Inside(c.root, c.path), c.want);
  }
}

TEST(Fences, DownloadFolderStaysUnderTheRoot) {
  const Fences f{.uploadRoot = "/nonexistent/up",
                 .downloadRoot = "/nonexistent/down",
                 .settings = "/nonexistent/down/cfg",
                 .credentials = "/nonexistent/down/cfg/credentials.json"};
  struct {
    const char* sub;
    const char* want;  // empty: refused
  } cases[] = {
      {"", "/nonexistent/down"},
      {"a/b", "/nonexistent/down/a/b"},
      {"a/../b", "/nonexistent/down/b"},
      {"./a/", "/nonexistent/down/a"},
      {"..", ""},
      {"a/../../x", ""},
      {"/nonexistent/down/a", ""},
      {".git/hooks", ""},
      {"a/.config", ""},
      {"...", ""},
      {"cfg", ""},
      {"cfg/sub", ""},
      {"cfgx", "/nonexistent/down/cfgx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub);
    auto got = f.DownloadFolder(c.sub);
    if (*c.want == '\0') {
      ASSERT_FALSE(got);
      EXPECT_NE(As<SyntaxError>(got.error()), nullptr);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// An upload root holding what a model may send beside what it must never see.
class UploadFence : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "root/refs");
    fs::create_directories(dir_ / "root/.ssh");
    fs::create_directories(dir_ / "root/cfg");
    fs::create_directories(dir_ / "outside");
    WriteFile(dir_ / "root/refs/jane.png", "a picture of jane");
    WriteFile(dir_ / "root/refs/.draft.png", "hidden");
    WriteFile(dir_ / "root/.env", "TOKEN=1");
    WriteFile(dir_ / "root/.ssh/id_ed25519", "KEY");
    WriteFile(dir_ / "root/cfg/credentials.json", "{\"refreshToken\":\"RT\"}");
    WriteFile(dir_ / "outside/secret.txt", "not for ZORV");
    fs::create_hard_link(dir_ / "root/cfg/credentials.json", dir_ / "root/refs/copy.json");
    fs::create_symlink(dir_ / "outside/secret.txt", dir_ / "root/refs/link.txt");
    fs::create_symlink(dir_ / "outside", dir_ / "root/away");
    fs::create_symlink("jane.png", dir_ / "root/refs/inner.png");
    ASSERT_EQ(::mkfifo((dir_ / "root/refs/pipe").c_str(), 0600), 0);
    f_ = Fences{.uploadRoot = dir_ / "root",
                .downloadRoot = dir_ / "down",
                .settings = dir_ / "root/cfg",
                .credentials = dir_ / "root/cfg/credentials.json"};
  }

  TempDir dir_;
  Fences f_;
};

TEST_F(UploadFence, ReadsOnlyPlainFilesUnderTheRoot) {
  const std::string root = dir_ / "root";
  struct {
    std::string path;
    std::string wantWrong;  // empty: opens and reads "a picture of jane"
  } cases[] = {
      {"refs/jane.png", ""},
      {root + "/refs/jane.png", ""},
      {"refs/../refs/./jane.png", ""},
      {dir_ / "outside/secret.txt", dir_ / "outside/secret.txt" + " is outside the folder"},
      {"../outside/secret.txt", "../outside/secret.txt is outside the folder"},
      {"refs/link.txt", "refs/link.txt is a symbolic link or lies behind one"},
      {"refs/inner.png", "refs/inner.png is a symbolic link or lies behind one"},
      {"away/secret.txt", "away/secret.txt is a symbolic link or lies behind one"},
      {".env", ".env is hidden"},
      {".ssh/id_ed25519", ".ssh/id_ed25519 is hidden"},
      {root + "/.ssh/id_ed25519", root + "/.ssh/id_ed25519 is hidden"},
      {"refs/.draft.png", "refs/.draft.png is hidden"},
      {"cfg/credentials.json", "cfg/credentials.json is in zorv's settings folder"},
      {"refs/copy.json", "refs/copy.json is zorv's credentials file"},
      {"refs", "refs isn't a regular file."},
      {"refs/pipe", "refs/pipe isn't a regular file."},
      {"refs/none.png", "Couldn't find refs/none.png."},
      {"refs/jane.png/x", "Couldn't find refs/jane.png/x."},
      {"", "The path of the file to upload is empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = f_.OpenUpload(c.path);
    if (c.wantWrong.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->path, root + "/refs/jane.png");
      EXPECT_EQ(ReadAll(got->fd.get()), "a picture of jane");
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(WrongOf(got.error()).substr(0, c.wantWrong.size()), c.wantWrong);
  }
}

TEST_F(UploadFence, NothingIsReadWithoutAnUploadRoot) {
  f_.uploadRoot.clear();
  auto got = f_.OpenUpload(dir_ / "root/refs/jane.png");
  ASSERT_FALSE(got);
  EXPECT_EQ(WrongOf(got.error()), "This session reads no files from this computer.");
}

TEST(Fences, DownloadFoldersAreMadePrivateAndNeverBehindALink) {
  TempDir dir;
  fs::create_directories(dir / "outside");
  const Fences f{.uploadRoot = "",
                 .downloadRoot = dir / "home/zorv-mcp-downloads",
                 .settings = dir / "home/.zorv",
                 .credentials = dir / "home/.zorv/credentials.json"};
  auto first = f.OpenDownloadFolder(f.downloadRoot + "/exports/june");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->path, f.downloadRoot + "/exports/june");
  EXPECT_EQ(fs::status(f.downloadRoot).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_symlink(dir / "outside", f.downloadRoot + "/door");
  WriteFile(f.downloadRoot + "/plain", "x");
  struct {
    std::string folder, wantWrong;
  } cases[] = {
      {f.downloadRoot + "/door", f.downloadRoot + "/door is a symbolic link"},
      {f.downloadRoot + "/door/sub", f.downloadRoot + "/door/sub is a symbolic link"},
      {f.downloadRoot + "/plain", f.downloadRoot + "/plain isn't a folder."},
      {dir / "outside", dir / "outside is outside the folder"},
      {"exports", "exports is outside the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = f.OpenDownloadFolder(c.folder);
    ASSERT_FALSE(got);
    EXPECT_EQ(WrongOf(got.error()).substr(0, c.wantWrong.size()), c.wantWrong);
  }
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// Each rule holds as the root is written and again through a link, for every root.
TEST(Fences, WhyNotRoot) {
  TempDir dir;
  const std::string home = dir / "home", settings = dir / "cfg";
  for (const char* d : {"home/.ssh/keys", "home/movie/refs", "home/.hidden/deeper", "cfg/sub"}) {
    fs::create_directories(dir / d);
  }
  fs::create_directory_symlink(dir / "home/.ssh", dir / "home/ssh-link");
  fs::create_directory_symlink(dir / "cfg", dir / "home/cfg-link");
  fs::create_directory_symlink("/etc", dir / "home/etc-link");
  fs::create_directory_symlink(dir / "home/movie", dir / "home/.hidden/movie-link");
  struct {
    std::string path, want;  // want: a piece of the reason; empty: allowed
  } cases[] = {
      {home + "/movie/refs", ""},
      {home + "/movie", ""},
      {home + "/not-made-yet", ""},
      {"/etcetera", ""},
      {"/tmp", ""},
      {"/", "every file on this computer"},
      {home, "your home folder"},
      {home + "/movie/..", "your home folder"},
      {home + "/.ssh", "hidden folder (.ssh)"},
      {home + "/.ssh/keys", "hidden folder (.ssh)"},
      {home + "/movie/../.ssh", "hidden folder (.ssh)"},
      {home + "/ssh-link", "hidden folder (.ssh)"},
      {home + "/ssh-link/keys", "hidden folder (.ssh)"},
      {home + "/.hidden/movie-link", "hidden folder (.hidden)"},
      {home + "/.zorv", "hidden folder (.zorv)"},
      {settings, "zorv's settings folder"},
      {settings + "/sub", "zorv's settings folder"},
      {home + "/cfg-link", "zorv's settings folder"},
      {"/etc", "inside /etc, a folder of the system"},
      {"/etc/ssl/private", "inside /etc"},
      {home + "/etc-link", "inside /etc"},
      {"/proc/self/cwd", "inside /proc"},
      {"/sys", "inside /sys"},
      {"/dev/shm", "inside /dev"},
      {"/boot", "inside /boot"},
      {"/usr/share", "inside /usr"},
      {"/bin", "inside /bin"},
      {"/lib/x86_64-linux-gnu", "inside /lib"},
      {"/sbin", "inside /sbin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string why = WhyNotRoot(c.path, home, settings);
    if (c.want.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.want), std::string::npos) << why;
    }
  }
}

TEST(Fences, RootsThatOpenTooMuchAreRefusedAtStart) {
  TempDir dir;
  fs::create_directories(dir / "home/movie/refs");
  fs::create_directory_symlink(dir / "home", dir / "home-link");
  WriteFile(dir / "home/notes.txt", "x");
  const std::string home = dir / "home";
  struct {
    const char* name;
    std::string cwd, home, upload, download;          // as started
    std::string wantUpload, wantDownload, wantWrong;  // wantWrong set: refused
  } cases[] = {
      {"no upload root, the default download root", home, home, "", "", "",
       home + "/zorv-mcp-downloads", ""},
      {"relative roots are taken from where it starts", home, home, "movie/refs", "movie/out",
       home + "/movie/refs", home + "/movie/out", ""},
      {"the whole disk", home, home, "/", "", "", "", "The upload root can't be /"},
      {"the home folder", home, home, ".", "", "", "", "The upload root can't be your home folder"},
      {"the home folder through a link", "/", home, dir / "home-link/", "", "", "",
       "The upload root can't be your home folder"},
      {"downloads into the home folder", home, home, "", home, "", "",
       "The download root can't be your home folder"},
      {"downloads anywhere on the disk", home, home, "", "/", "", "",
       "The download root can't be /"},
      {"an upload root that is a file", home, home, "notes.txt", "", "", "",
       "The upload root " + home + "/notes.txt isn't a folder."},
      {"no home and no download root", home, "", "", "", "", "",
       "zorv-mcp has no folder to download into"},
      {"uploads from a hidden folder", home, home, ".ssh", "", "", "",
       "The upload root can't be " + home + "/.ssh: it is or lies inside a hidden folder (.ssh)"},
      {"downloads into the settings", home, home, "", ".zorv/sub", "", "",
       "The download root can't be " + home + "/.zorv/sub: it is or lies inside a hidden"},
      {"downloads into a system folder", home, home, "", "/etc/cron.d", "", "",
       "The download root can't be /etc/cron.d: it is or lies inside /etc, a folder of the "
       "system."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = NewFences({.cwd = c.cwd,
                          .home = c.home,
                          .uploadRoot = c.upload,
                          .downloadRoot = c.download,
                          .settings = dir / "home/.zorv",
                          .credentials = dir / "home/.zorv/credentials.json"});
    if (!c.wantWrong.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(WrongOf(got.error()).substr(0, c.wantWrong.size()), c.wantWrong);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->uploadRoot, c.wantUpload);
    EXPECT_EQ(got->downloadRoot, c.wantDownload);
  }
}

// Swaps a folder and a link to a folder outside, atomically and over and over, until stopped:
// the floor moving under a call.
class Flipper {
 public:
  Flipper(std::string path, std::string other) : path_(std::move(path)), other_(std::move(other)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE) == 0) {
          flips_.fetch_add(1);
        }
      }
    });
  }
  ~Flipper() { Stop(); }
  /// Stops flipping and returns how many flips were made.
  long Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return flips_.load();
  }

 private:
  std::string path_, other_;
  std::atomic<bool> stop_{false};
  std::atomic<long> flips_{0};
  std::thread thread_;
};

constexpr int kRaceTries = 20000;

// Uploads and downloads with a folder inside each root flipped to a link that points out and
// back, for both ways of opening: whatever the timing, nothing outside is read or written.
class FencesRaceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { transfer::detail::UseOpenat2(GetParam()); }
  void TearDown() override { transfer::detail::UseOpenat2(true); }
};

std::string WayName(const ::testing::TestParamInfo<bool>& way) {
  return way.param ? "openat2" : "walk";
}

INSTANTIATE_TEST_SUITE_P(Ways, FencesRaceTest, ::testing::Values(true, false), WayName);

TEST_P(FencesRaceTest, AFolderFlippedToALinkNeverSendsAnOutsideFile) {
  TempDir dir;
  fs::create_directories(dir / "root/d");
  fs::create_directories(dir / "outside");
  WriteFile(dir / "root/d/x.txt", "inside");
  WriteFile(dir / "outside/x.txt", "OUTSIDE");
  fs::create_symlink(dir / "outside", dir / "root/d-other");
  const Fences f{
      .uploadRoot = dir / "root", .downloadRoot = dir / "down", .settings = "", .credentials = ""};

  int opened = 0, refused = 0, outside = 0, byPath = 0;
  Flipper flip(dir / "root/d", dir / "root/d-other");
  for (int i = 0; i < kRaceTries; ++i) {
    auto got = f.OpenUpload("d/x.txt");
    if (!got) {
      ++refused;
      continue;
    }
    const std::string text = ReadAll(got->fd.get());
    ++(text == "inside" ? opened : outside);
    // What an open by path, following links, gets at the same moments: the floor does move.
    transfer::Fd plain(::open((dir / "root/d/x.txt").c_str(), O_RDONLY | O_CLOEXEC));
    byPath += plain && ReadAll(plain.get()) == "OUTSIDE";
  }
  const long flips = flip.Stop();
  std::printf(
      "upload race (%s): %d tries, %ld flips, %d sent from inside, %d refused, %d from "
      "outside (an open by path read the outside file %d times)\n",
      GetParam() ? "openat2" : "walk", kRaceTries, flips, opened, refused, outside, byPath);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(opened + refused, kRaceTries);
}

TEST_P(FencesRaceTest, AFolderFlippedToALinkNeverGetsADownloadOutside) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, "downloaded\n")));
  TempDir dir;
  fs::create_directories(dir / "down/d");
  fs::create_directories(dir / "outside");
  fs::create_symlink(dir / "outside", dir / "down/d-other");
  const Fences f{.uploadRoot = "", .downloadRoot = dir / "down", .settings = "", .credentials = ""};
  const std::string folder = dir / "down/d";
  const transfer::Destination to{.open = [&] { return f.OpenDownloadFolder(folder); }};

  // Fewer tries than the upload race: each one is a fetch from the loopback server.
  const int tries = kRaceTries / 8;
  int written = 0, refused = 0;
  Flipper flip(folder, dir / "down/d-other");
  Context ctx;
  for (int i = 0; i < tries; ++i) {
    api::Response resp;
    resp.envelope.assets = nlohmann::json::array(
        {{{"url", server.URL() + "/f"}, {"filename", "f" + std::to_string(i)}, {"kind", "x"}}});
    const transfer::Downloaded got = transfer::DownloadFiles(ctx, Silent(), resp, to);
    if (got.error) {
      ++refused;
      continue;
    }
    ASSERT_EQ(got.files.size(), 1u);
    ++written;
  }
  const long flips = flip.Stop();
  size_t outside = 0, inside = 0;
  for (const auto& e : fs::directory_iterator(dir / "outside")) outside += e.is_regular_file();
  for (const auto& e : fs::recursive_directory_iterator(dir / "down")) {
    inside += e.is_regular_file() && !e.is_symlink();
  }
  std::printf(
      "download race (%s): %d tries, %ld flips, %d written inside, %d refused, %zu "
      "outside\n",
      GetParam() ? "openat2" : "walk", tries, flips, written, refused, outside);
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(inside, static_cast<size_t>(written));
  EXPECT_EQ(written + refused, tries);
}

}  // namespace
}  // namespace zorv::mcp
