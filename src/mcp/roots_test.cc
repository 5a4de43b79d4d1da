/*
 * Tests how client roots are turned into fences: first the file-uri reader, then the choice of
 * roots against a scratch home folder, then a stateless question asked again beside a new one.
 * Each table case runs under SCOPED_TRACE, so a failure names its case.
 */
#include "mcp/roots.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mcp/ask.h"
#include "support/testutil.h"

namespace zorv::mcp {
namespace {

namespace fs = std::filesystem;
using shared::testing::TempDir;

TEST(PathOfFileURI, OnlyThisComputersFiles) {
  struct {
    const char* name;
    const char* uri;
    const char* want;  // empty: not a file uri of this computer
  } cases[] = {
      {"plain", "file:///home/me/movie", "/home/me/movie"},
      {"localhost", "file://localhost/home/me", "/home/me"},
      {"escapes", "file:///a%20b/%C3%A9%2e", "/a b/\xC3\xA9."},
      {"another host", "file://example.com/home/me", ""},
      {"relative", "file:home/me", ""},
      {"query", "file:///a?b", ""},
      {"fragment", "file:///a#b", ""},
      {"bad escape", "file:///a%zz", ""},
      {"cut escape", "file:///a%2", ""},
      {"NUL", "file:///a%00b", ""},
      {"other scheme", "https://example.com/a", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathOfFileURI(c.uri), c.want);
  }
}

TEST(ClientRoots, TheFirstAcceptableRootFencesWhatTheFlagsLeaveOpen) {
  TempDir tmp;
  const std::string home = tmp.Path();
  const std::string movie = home + "/movie", other = home + "/other";
  fs::create_directories(movie);
  fs::create_directories(other);
  // The hidden folder really exists, so the only reason to refuse it is the root rules, not the
  // folder check. "none" is never created, so it can't be accepted.
  fs::create_directories(home + "/.config/x");
  const Places flags{.cwd = home,
                     .home = home,
                     .uploadRoot = "",
                     .downloadRoot = "",
                     .settings = home + "/.zorv",
                     .credentials = ""};
  // Five of these roots are refused: the whole disk, the home folder, the hidden folder, the
  // missing folder and the non-string uri 42. "movie" is chosen as the first one accepted. "other"
  // is acceptable too, but since a root is already chosen it is neither used nor counted as
  // skipped.
  const json skippedThenMovie = {{"roots",
                                  {{{"uri", "file:///"}},
                                   {{"uri", "file://" + home}},
                                   {{"uri", "file://" + home + "/.config/x"}},
                                   {{"uri", "file://" + home + "/none"}},
                                   {{"uri", 42}},
                                   {{"uri", "file://" + movie}, {"name", "movie"}},
                                   {{"uri", "file://" + other}}}}};
  struct {
    const char* name;
    Places flags;
    json result;
    std::string upload, download;
    size_t skipped;
  } cases[] = {
      {"roots decide both", flags, skippedThenMovie, movie, movie + "/zorv-mcp-downloads", 5},
      {"wrapped as a result",
       flags,
       {{"result", skippedThenMovie}},
       movie,
       movie + "/zorv-mcp-downloads",
       5},
      {"an upload flag wins",
       Places{.cwd = home,
              .home = home,
              .uploadRoot = other,
              .downloadRoot = "",
              .settings = flags.settings,
              .credentials = ""},
       skippedThenMovie, other, movie + "/zorv-mcp-downloads", 5},
      {"nothing acceptable",
       flags,
       {{"roots", {{{"uri", "file:///"}}}}},
       "",
       home + "/zorv-mcp-downloads",
       1},
      {"the wrong shape", flags, {{"roots", "file:///"}}, "", home + "/zorv-mcp-downloads", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> skipped;
    auto f = ClientRoots(c.flags).FencesFrom(c.result, skipped);
    // Every case must succeed, because a result with no acceptable root still falls back to
    // Start().
    ASSERT_TRUE(f) << f.error().Message();
    EXPECT_EQ(f->uploadRoot, c.upload);
    EXPECT_EQ(f->downloadRoot, c.download);
    EXPECT_EQ(skipped.size(), c.skipped);
  }
  // The default constructor leaves following_ false, and with both roots given by flags nothing is
  // left for the client to decide.
  EXPECT_FALSE(ClientRoots().Wanted()) << "made without flags: roots are never asked for";
  Places both = flags;
  both.uploadRoot = movie;
  both.downloadRoot = other;
  EXPECT_FALSE(ClientRoots(both).Wanted());
}

TEST(StatelessAsk, RepeatedQuestionsAreAskedAgainBesideANewOne) {
  // The answer to "roots-1" already arrives in inputResponses, and the client's capabilities
  // declare roots and elicitation.
  const json params = {{"inputResponses", {{"roots-1", {{"roots", json::array()}}}}},
                       {"_meta",
                        {{"io.modelcontextprotocol/clientCapabilities",
                          {{"roots", json::object()}, {"elicitation", json::object()}}}}}};
  StatelessAsk ask(params);
  const Context ctx;
  const auto later = std::chrono::steady_clock::now();
  EXPECT_EQ(ask.Ask("roots-1", kListRoots, json::object(), ctx, later).status,
            Answer::Status::kAnswered);
  ask.Repeat("roots-1", kListRoots, json::object());
  EXPECT_FALSE(ask.Asked()) << "an answered question alone asks nothing";
  EXPECT_EQ(ask.Ask("approve-1", kElicit, {{"message", "Run it?"}}, ctx, later).status,
            Answer::Status::kPending);
  // The test expects both questions listed: the repeated, already answered one and the new pending
  // one.
  const json asked = ask.InputRequired()["inputRequests"];
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked["roots-1"]["method"], "roots/list");
  EXPECT_EQ(asked["approve-1"]["method"], "elicitation/create");
}

}  // namespace
}  // namespace zorv::mcp
