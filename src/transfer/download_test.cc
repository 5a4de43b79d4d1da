/*
 * Tests how listed files are named and written. DestinationName is driven through tables with
 * names and kinds taken from a reply: paths, "." and "..", NULs, control and invisible code
 * points, leading dots and over-long names. DownloadFiles is run against a local fault server that
 * answers each link with its own path, so each file's contents show which listed entry it came
 * from. The tests check that no file lands outside the folder or over another. They also check
 * that a stop part-way reports only the files written, that an existing file is kept when asked,
 * and that a folder moved after opening still receives the file.
 */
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

// Whenever the last element of the name is unusable, the written name comes from "<kind>_<n>" and
// gets the same treatment. For example, "evil/" with n 3 gives "evil/_3", whose last element is
// "_3". A kind of "\0" with n 0 gives "\0_0", and its NUL becomes "_", giving "__0".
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
      {"other text is kept", "café–ünï code 東京.png", "still", 1, "café–ünï code 東京.png",
       "café–ünï code 東京.png"},
      {"zero-width space", "zero\u200Bwidth.png", "still", 1, "zero\u200Bwidth.png",
       "zero_width.png"},
      {"tag character", "tag\U000E0041.png", "still", 1, "tag\U000E0041.png", "tag_.png"},
      // Nothing from a reply lands hidden.
      {"hidden", "../.profile", "still", 1, "../.profile", "_profile"},
      {"hidden kind", "x/", ".hidden", 2, "x/", "_hidden_2"},
      {"dot after a dropped folder", "a/./.b", "still", 1, "a/./.b", "_b"},
      {"invalid UTF-8 is kept",
       "a\xff\xe2\x80"
       "b.png",
       "still", 1,
       "a\xff\xe2\x80"
       "b.png",
       "a\xff\xe2\x80"
       "b.png"},
  };
  // The "dot after a dropped folder" case shows the leading-dot rule applies to the last element
  // after the path is cut: "a/./.b" leaves ".b", which becomes "_b". The invalid UTF-8 case shows
  // that bytes which do not decode are copied unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileName got = DestinationName(c.filename, c.kind, c.n);
    EXPECT_EQ(got.shown, c.wantShown);
    EXPECT_EQ(got.written, c.wantWritten);
  }
}

// Each class of code point that steers a terminal or shows as nothing becomes one "_" in a
// written name, and anything beside it is kept.
TEST(DestinationName, InvisibleAndFormatCharactersBecomeUnderscores) {
  struct Case {
    const char* name;
    std::string cp;
    bool replaced;
  };
  const Case cases[] = {
      {"escape", "\x1b", true},
      {"C1 control", "\u0085", true},
      {"soft hyphen", "\u00AD", true},
      {"Arabic letter mark", "\u061C", true},
      {"Hangul filler", "\u3164", true},
      {"zero-width space", "\u200B", true},
      {"zero-width non-joiner", "\u200C", true},
      {"zero-width joiner", "\u200D", true},
      {"left-to-right mark", "\u200E", true},
      {"right-to-left mark", "\u200F", true},
      {"line separator", "\u2028", true},
      {"paragraph separator", "\u2029", true},
      {"right-to-left override", "\u202E", true},
      {"word joiner", "\u2060", true},
      {"first strong isolate", "\u2068", true},
      {"variation selector", "\uFE0F", true},
      {"byte order mark", "\uFEFF", true},
      {"tag letter A", "\U000E0041", true},
      {"cancel tag", "\U000E007F", true},
      {"no-break space kept", "\u00A0", false},
      {"en dash kept", "\u2013", false},
      {"combining acute kept", "e\u0301", false},
      {"emoji kept", "\U0001F3AC", false},
  };
  // Each code point sits between "a" and "b.png", so it is the only possible change. The check of
  // changes is exact: kReplaced alone, or 0 for the kept characters, so no other bit may be set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileName got = DestinationName("a" + c.cp + "b.png", "still", 1);
    EXPECT_EQ(got.written, c.replaced ? "a_b.png" : "a" + c.cp + "b.png");
    EXPECT_EQ(got.changes, c.replaced ? unsigned{kReplaced} : 0u);
  }
}

// The room for the stem is 255 minus the extension. With ".png" that leaves 251, so a 300-byte
// stem keeps 251 bytes. In "n." plus 300 bytes, the text after the dot is longer than 16 bytes, so
// it is no extension and the first 255 bytes are kept.
TEST(DestinationName, LongNamesAreCutOnACharacterKeepingTheExtension) {
  struct Case {
    const char* name;
    std::string filename, want;
  };
  const std::string a300(300, 'a');
  std::string accents;  // 150 two-byte characters
  for (int i = 0; i < 150; ++i) accents += "é";
  const Case cases[] = {
      {"300 bytes", a300 + ".png", std::string(251, 'a') + ".png"},
      {"exactly 255 kept", std::string(251, 'b') + ".png", std::string(251, 'b') + ".png"},
      // 251 bytes of stem would end inside the 125th "é": 2 + 2×124 = 250 are kept.
      {"never inside a character", "xy" + accents + ".png", "xy" + accents.substr(0, 248) + ".png"},
      {"no extension", a300, std::string(255, 'a')},
      {"a long tail is no extension", "n." + a300, ("n." + a300).substr(0, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileName got = DestinationName(c.filename, "still", 1);
    EXPECT_EQ(got.written, c.want);
    EXPECT_LE(got.written.size(), kMaxNameBytes);
    // kShortened must be set exactly when the listed name was longer than kMaxNameBytes.
    EXPECT_EQ((got.changes & kShortened) != 0, c.filename.size() > kMaxNameBytes);
  }
}

// The listed name "frames/" has an empty last element, so the name comes from the kind.
// "../../escaped_1" is then cut to "escaped_1".
TEST(Download, KindFromTheReplyCannotLeaveTheFolder) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, "hello\n")));
  shared::testing::TempDir dir;
  const std::string folder = dir / "a/b/out";
  api::Response resp;
  resp.envelope.assets = nlohmann::json::array(
      {{{"url", server.URL() + "/f1"}, {"filename", "frames/"}, {"kind", "../../escaped"}}});

  Context ctx;
  // FolderAt makes "a/b/out" together with its parents.
  ASSERT_FALSE(DownloadFiles(ctx, Silent(), resp, FolderAt(folder)).error);

  std::vector<std::string> written;
  // Walking the whole temporary folder shows that only one regular file exists. Nothing landed
  // above "out", and no temporary ".zorv-" file was left behind.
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
    // Each file's body is its own request path, so its contents name the link it came from.
    c.Send(r.target == "/gone" ? faults::Reply(410, "") : faults::Reply(200, r.target));
  };
}

// The third link answers 410, which stops the download before the fourth is fetched. A status of
// 400 or more is refused before the temporary file is made, so nothing of three.txt is left.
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
  // The folder holds exactly the files reported: no partial file and no temporary file.
  EXPECT_EQ(FilesIn(dir.Path()), got.files);
  EXPECT_EQ(Contents(dir / "out/two.txt"), "/two");
}

// Hidden, over-long and repeated names: every file is written, none hidden, none over
// another, and each rename is told.
TEST(DownloadFiles, EveryListedFileIsKeptUnderASafeName) {
  faults::FaultServer server(ByPath());
  shared::testing::TempDir dir;
  const std::string longName = std::string(300, 'l') + ".png";
  const std::string cutName = std::string(251, 'l') + ".png";
  struct Case {
    std::string listed, written;
    unsigned changes;
  };
  // The numbering starts from the name after it has been cleaned. The third "same" entry starts
  // from "same (2).png", which is taken, so it becomes "same (2) (2).png". "sub/same.png" finds
  // "same.png" and "same (2).png" taken and gets " (3)". The second long name is numbered from the
  // 255-byte cut name: 255 minus 4 for " (2)" and 4 for ".png" leaves 247 bytes of stem.
  const Case cases[] = {
      {"../.bashrc", "_bashrc", kUnhidden},
      {longName, cutName, kShortened},
      {"after-long.txt", "after-long.txt", 0},
      {"same.png", "same.png", 0},
      {"same.png", "same (2).png", kNumbered},
      {"same (2).png", "same (2) (2).png", kNumbered},
      {"sub/same.png", "same (3).png", kNumbered},
      {longName, std::string(247, 'l') + " (2).png", kShortened | kNumbered},
      {"noext", "noext", 0},
      {"noext", "noext (2)", kNumbered},
  };
  api::Response resp;
  resp.envelope.assets = nlohmann::json::array();
  for (size_t i = 0; i < std::size(cases); ++i) {
    resp.envelope.assets->push_back(
        {{"url", server.URL() + "/" + std::to_string(i)}, {"filename", cases[i].listed}});
  }
  Context ctx;
  const Downloaded got = DownloadFiles(ctx, Silent(), resp, FolderAt(dir.Path()));
  ASSERT_FALSE(got.error) << got.error.Message();
  std::vector<std::string> want;
  std::vector<std::string> wantRenamed;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].listed.substr(0, 40));
    want.push_back(dir / cases[i].written);
    EXPECT_EQ(Contents(dir / cases[i].written), "/" + std::to_string(i));
    if (cases[i].changes != 0) wantRenamed.push_back(cases[i].written);
  }
  EXPECT_EQ(got.files, want);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FilesIn(dir.Path()), want);
  std::vector<std::string> renamed;
  for (size_t i = 0; i < got.renamed.size(); ++i) renamed.push_back(got.renamed[i].written);
  EXPECT_EQ(renamed, wantRenamed);
  // renamed keeps listing order, so its first entry is "../.bashrc" and its last is the second
  // "noext", which only had kNumbered set.
  ASSERT_FALSE(got.renamed.empty());
  EXPECT_EQ(got.renamed[0].shown, "../.bashrc");
  EXPECT_EQ(NameChanges(got.renamed[0]), "a file from ZORV is never hidden");
  EXPECT_EQ(NameChanges(got.renamed.back()), "an earlier file had that name");
}

// A destination that keeps what its folder holds writes over no file and no link already
// there: the new file takes the next free number. One that does not replaces them.
TEST(DownloadFiles, KeepsWhatTheFolderHoldsWhenAsked) {
  faults::FaultServer server(ByPath());
  struct Case {
    bool keep;
    std::vector<std::string> written;
    std::vector<unsigned> renamed;
    std::string mine, alsoMine;
  };
  // With keep on, the first "a.png" finds "a.png" and "a (2).png" present and takes "a (3).png".
  // The second finds the same two present, skips "a (3).png" as already written by this download,
  // and takes "a (4).png". Neither is in taken before placing, so each gets kKept but not
  // kNumbered. The dangling link at "b.png" counts as a present name, so the file goes to "b
  // (2).png". With keep off, renames replace "a.png", the link "b.png" itself, and "a (2).png",
  // which the second listed "a.png" is numbered into.
  const Case cases[] = {
      {true, {"a (3).png", "a (4).png", "b (2).png"}, {kKept, kKept, kKept}, "mine", "mine too"},
      {false, {"a.png", "a (2).png", "b.png"}, {kNumbered}, "/0", "/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep ? "keeps" : "replaces");
    shared::testing::TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "away");
    std::ofstream(dir / "out/a.png") << "mine";
    std::ofstream(dir / "out/a (2).png") << "mine too";
    std::filesystem::create_symlink(dir / "away/b.png", dir / "out/b.png");
    api::Response resp;
    resp.envelope.assets = nlohmann::json::array();
    for (const char* name : {"a.png", "a.png", "b.png"}) {
      resp.envelope.assets->push_back(
          {{"url", server.URL() + "/" + std::to_string(resp.envelope.assets->size())},
           {"filename", name}});
    }
    Destination to = FolderAt(dir / "out");
    to.keepExisting = c.keep;
    Context ctx;
    const Downloaded got = DownloadFiles(ctx, Silent(), resp, to);
    ASSERT_FALSE(got.error) << got.error.Message();
    std::vector<std::string> want;
    for (const auto& w : c.written) want.push_back(dir / ("out/" + w));
    EXPECT_EQ(got.files, want);
    std::vector<unsigned> renamed;
    for (const auto& n : got.renamed) renamed.push_back(n.changes);
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_EQ(Contents(dir / "out/a.png"), c.mine);
    EXPECT_EQ(Contents(dir / "out/a (2).png"), c.alsoMine);
    EXPECT_EQ(Contents(dir / ("out/" + c.written.back())), "/2");
    EXPECT_EQ(std::filesystem::is_symlink(dir / "out/b.png"), c.keep)
        << "a link is kept, never followed";
    // In both ways the link's target is never created: the link is kept or replaced, never written
    // through.
    EXPECT_FALSE(std::filesystem::exists(dir / "away/b.png"));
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
  }};
  Context ctx;
  const Downloaded got = DownloadFiles(ctx, Silent(), resp, to);
  ASSERT_FALSE(got.error) << got.error.Message();
  // got.folder comes from the descriptor through PathOf, not from the path given, so it names the
  // folder's new place.
  EXPECT_EQ(got.folder, dir / "moved");
  EXPECT_EQ(got.files, std::vector<std::string>{dir / "moved/f.txt"});
  // The walk of the whole folder does not enter the link, so only the moved folder's file is
  // listed.
  EXPECT_EQ(FilesIn(dir.Path()), got.files);
}

// An empty asset list returns before the destination's open runs, so no folder is made or opened.
TEST(DownloadFiles, NothingListedOpensNoFolder) {
  bool opened = false;
  const Destination to{.open = [&]() -> Result<Folder> {
    opened = true;
    return NewErr("not reached");
  }};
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
