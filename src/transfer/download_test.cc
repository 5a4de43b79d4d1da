#include "transfer/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../tests/support/fault_server.h"
#include "support/testutil.h"

namespace zorv::transfer {
namespace {

using namespace std::string_literals;

TEST(DestinationName, StaysInsideTheFolder) {
  struct Case {
    const char* name;
    std::string filename, kind;
    size_t n;
    std::string wantShown, wantWritten;
  };
  const Case cases[] = {
      {"plain name", "kitchen-ref.png", "reference", 1, "kitchen-ref.png", "kitchen-ref.png"},
      {"last element of a path", "frames/a/first.png", "still", 2, "frames/a/first.png",
       "first.png"},
      {"dot dot", "..", "video", 3, "..", "video_3"},
      {"ends in a slash", "exports/", "cut", 1, "exports/", "cut_1"},
      {"no name", "", "caption", 4, "caption_4", "caption_4"},
      {"no name, no kind", "", "", 7, "_7", "_7"},
      {"NUL in the name", "a\0b.png"s, "still", 1, "a\0b.png"s, "still_1"},
      // The kind comes from the reply too.
      {"kind climbing out", "x/", "../../escaped", 1, "x/", "escaped_1"},
      {"kind climbing out, no name", "", "../../escaped", 1, "../../escaped_1", "escaped_1"},
      {"absolute kind", ".", "/etc/cron.d/job", 2, ".", "job_2"},
      {"kind ending in a slash", "..", "evil/", 3, "..", "_3"},
      {"NUL in the kind", "", "a\0b"s, 5, "a\0b_5"s, "a_b_5"},
      {"kind is a NUL", "/", "\0"s, 0, "/", "__0"},
      // Written names never steer a terminal or read backwards.
      {"terminal title", "a\x1b]0;owned\x07.png", "still", 1, "a\x1b]0;owned\x07.png",
       "a_]0;owned_.png"},
      {"line break and DEL", "two\nlines\x7f.txt", "still", 1, "two\nlines\x7f.txt",
       "two_lines_.txt"},
      {"C1 control", "a\u009b31mb.png", "still", 1, "a\u009b31mb.png", "a_31mb.png"},
      {"right-to-left override", "invoice\u202Egnp.exe", "still", 1, "invoice\u202Egnp.exe",
       "invoice_gnp.exe"},
      {"every embedding and isolate", "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069.txt",
       "still", 1, "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069.txt", "________.txt"},
      {"controls in the kind", "", "vid\x1b[2J", 2, "vid\x1b[2J_2", "vid_[2J_2"},
      {"other text is kept", "café–ünï\u200Bcode 東京.png", "still", 1,
       "café–ünï\u200Bcode 東京.png", "café–ünï\u200Bcode 東京.png"},
      {"invalid UTF-8 is kept",
       "a\xff\xe2\x80"
       "b.png",
       "still", 1,
       "a\xff\xe2\x80"
       "b.png",
       "a\xff\xe2\x80"
       "b.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileName got = DestinationName(c.filename, c.kind, c.n);
    EXPECT_EQ(got.shown, c.wantShown);
    EXPECT_EQ(got.written, c.wantWritten);
  }
}

TEST(Download, KindFromTheReplyCannotLeaveTheFolder) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, "hello\n")));
  shared::testing::TempDir dir;
  const std::string folder = dir / "a/b/out";
  api::Response resp;
  resp.envelope.assets = nlohmann::json::array(
      {{{"url", server.URL() + "/f1"}, {"filename", "frames/"}, {"kind", "../../escaped"}}});

  Context ctx;
  ASSERT_FALSE(DownloadFiles(ctx, Silent(), resp, FolderAt(folder)).error);

  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (e.is_regular_file()) written.push_back(e.path().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{folder + "/escaped_1"});
  std::ifstream in(folder + "/escaped_1");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "hello\n");
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream got;
  got << in.rdbuf();
  return got.str();
}

// Answers /gone with 410 and any other link with its own path.
faults::FaultServer::Handler ByPath() {
  return [](faults::Conn& c, const faults::Received& r) {
    c.Send(r.target == "/gone" ? faults::Reply(410, "") : faults::Reply(200, r.target));
  };
}

TEST(DownloadFiles, StoppedPartWayStillSaysWhatItWrote) {
  faults::FaultServer server(ByPath());
  shared::testing::TempDir dir;
  api::Response resp;
  resp.envelope.assets = nlohmann::json::array({
      {{"url", server.URL() + "/one"}, {"filename", "one.txt"}},
      {{"url", server.URL() + "/two"}, {"filename", "two.txt"}},
      {{"url", server.URL() + "/gone"}, {"filename", "three.txt"}},
      {{"url", server.URL() + "/four"}, {"filename", "four.txt"}},
  });
  Context ctx;
  const Downloaded got = DownloadFiles(ctx, Silent(), resp, FolderAt(dir / "out"));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error.Message(),
            "three.txt didn't download (410). The link may have expired — run the command again");
  EXPECT_TRUE(got.listed);
  EXPECT_EQ(got.folder, dir / "out");
  EXPECT_EQ(got.files, (std::vector<std::string>{dir / "out/one.txt", dir / "out/two.txt"}));
  EXPECT_EQ(FilesIn(dir.Path()), got.files);
  EXPECT_EQ(Contents(dir / "out/two.txt"), "/two");
}

TEST(DownloadFiles, HiddenNamesAreShownOnlyWhereAskedFor) {
  faults::FaultServer server(ByPath());
  struct {
    bool noHidden;
    std::vector<std::string> want;
  } cases[] = {
      {false, {".bashrc", ".hidden_2"}},
      {true, {"_bashrc", "_hidden_2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noHidden);
    shared::testing::TempDir dir;
    api::Response resp;
    resp.envelope.assets = nlohmann::json::array({
        {{"url", server.URL() + "/a"}, {"filename", "../.bashrc"}},
        {{"url", server.URL() + "/b"}, {"filename", "x/"}, {"kind", ".hidden"}},
    });
    Destination to = FolderAt(dir.Path());
    to.noHidden = c.noHidden;
    Context ctx;
    const Downloaded got = DownloadFiles(ctx, Silent(), resp, to);
    ASSERT_FALSE(got.error) << got.error.Message();
    std::vector<std::string> want;
    for (const auto& n : c.want) want.push_back(dir / n);
    EXPECT_EQ(got.files, want);
    EXPECT_EQ(FilesIn(dir.Path()), want);
  }
}

TEST(DownloadFiles, WritesIntoTheFolderItOpenedWhereverItMoves) {
  faults::FaultServer server(ByPath());
  shared::testing::TempDir dir;
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "elsewhere");
  api::Response resp;
  resp.envelope.assets =
      nlohmann::json::array({{{"url", server.URL() + "/f"}, {"filename", "f.txt"}}});
  // Once the folder is open, it moves away and a link to another folder takes its name: the
  // file still goes into the folder that was opened, and is reported there.
  const Destination to{.open = [&]() -> Result<Folder> {
                         Fd fd(::open((dir / "out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                         std::filesystem::rename(dir / "out", dir / "moved");
                         std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out");
                         return Folder{.fd = std::move(fd), .path = dir / "out"};
                       },
                       .noHidden = false};
  Context ctx;
  const Downloaded got = DownloadFiles(ctx, Silent(), resp, to);
  ASSERT_FALSE(got.error) << got.error.Message();
  EXPECT_EQ(got.folder, dir / "moved");
  EXPECT_EQ(got.files, std::vector<std::string>{dir / "moved/f.txt"});
  EXPECT_EQ(FilesIn(dir.Path()), got.files);
}

TEST(DownloadFiles, NothingListedOpensNoFolder) {
  bool opened = false;
  const Destination to{.open = [&]() -> Result<Folder> {
                         opened = true;
                         return NewErr("not reached");
                       },
                       .noHidden = false};
  api::Response resp;
  resp.envelope.assets = nlohmann::json::array();
  Context ctx;
  const Downloaded got = DownloadFiles(ctx, Silent(), resp, to);
  EXPECT_FALSE(got.error);
  EXPECT_FALSE(got.listed);
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace zorv::transfer
