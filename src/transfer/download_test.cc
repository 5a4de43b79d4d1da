#include "transfer/download.h"

#include <gtest/gtest.h>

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
  resp.Envelope.Assets = nlohmann::json::array(
      {{{"url", server.URL() + "/f1"}, {"filename", "frames/"}, {"kind", "../../escaped"}}});

  Context ctx;
  const ui::Writer quiet{.out = nullptr, .err = nullptr};
  ASSERT_FALSE(Download(ctx, quiet, resp, folder));

  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) written.push_back(e.path().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{folder + "/escaped_1"});
  std::ifstream in(folder + "/escaped_1");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "hello\n");
}

}  // namespace
}  // namespace zorv::transfer
