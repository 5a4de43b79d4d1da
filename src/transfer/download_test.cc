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
    std::string want;
  };
  const Case cases[] = {
      {"plain name", "kitchen-ref.png", "reference", 1, "kitchen-ref.png"},
      {"last element of a path", "frames/a/first.png", "still", 2, "first.png"},
      {"dot dot", "..", "video", 3, "video_3"},
      {"ends in a slash", "exports/", "cut", 1, "cut_1"},
      {"no name", "", "caption", 4, "caption_4"},
      {"NUL in the name", "a\0b.png"s, "still", 1, "still_1"},
      // The kind comes from the reply too.
      {"kind climbing out", "x/", "../../escaped", 1, "escaped_1"},
      {"absolute kind", ".", "/etc/cron.d/job", 2, "job_2"},
      {"kind ending in a slash", "..", "evil/", 3, "_3"},
      {"NUL in the kind", "", "a\0b"s, 5, "a_b_5"},
      {"kind is a NUL", "/", "\0"s, 0, "__0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(destinationName(c.filename, c.kind, c.n), c.want);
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
