#include "shared/log/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/testutil.h"

namespace zorv::shared::log {
namespace {

using testing::StderrCapture;

// Puts the logger back to its start-up settings after each test.
class LogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetPrefix("zorv-mcp");
    Configure("");
  }
};

const char kTime[] = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Start-up state can only be seen in a process nobody has configured yet, so this runs in a
// freshly started copy of the test binary.
TEST(LogStartupTest, WarnsWithSiblingPrefixAndDropsDebug) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Debug("hidden {}", 1);
        Warn("shown {}", 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[zorv-mcp\\] [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z WARN shown 2\n$");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(LogTest, LineLayout) {
  SetPrefix("zorv");
  Configure("debug");
  StderrCapture cap;
  Debug("token exchange -> {} ({})", "http://localhost:9112/oauth/cli/token", "refresh_token");
  Warn("Could not read credentials at {}: {}", "/x", "boom");
  const auto got = Lines(cap.Take());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      got[0],
      std::regex(
          std::string(R"(\[zorv\] )") + kTime +
          R"( DEBUG token exchange -> http://localhost:9112/oauth/cli/token \(refresh_token\))")))
      << got[0];
  EXPECT_TRUE(
      std::regex_match(got[1], std::regex(std::string(R"(\[zorv\] )") + kTime +
                                          R"( WARN Could not read credentials at /x: boom)")))
      << got[1];
}

TEST_F(LogTest, EmptyPrefixKeepsTheCurrentOne) {
  SetPrefix("zorv");
  SetPrefix("");
  StderrCapture cap;
  Warn("x");
  EXPECT_EQ(cap.Take().rfind("[zorv] ", 0), 0u);
}

TEST_F(LogTest, ConfigureLevels) {
  struct Case {
    std::string name, level;
    bool wantWarn, wantDebug;
  };
  const Case cases[] = {
      {"debug in capitals with spaces", "  DEBUG\n", true, true},
      {"warn", "warn", true, false},
      {"info", "info", true, false},
      {"error suppresses warnings", "Error", false, false},
      {"unknown name means info", "warning", true, false},
      {"empty means info", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configure("debug");  // a previous setting must not leak into the next
    Configure(c.level);
    StderrCapture cap;
    Warn("w");
    Debug("d");
    const std::string out = cap.Take();
    EXPECT_EQ(out.find(" WARN w\n") != std::string::npos, c.wantWarn) << out;
    EXPECT_EQ(out.find(" DEBUG d\n") != std::string::npos, c.wantDebug) << out;
  }
}

// A reply body or a reason the service gave reaches the log as it came: whatever in it could
// steer the terminal shows as an escape, and the rest of the line is kept.
TEST_F(LogTest, ServiceTextCannotSteerTheTerminal) {
  Configure("debug");
  StderrCapture cap;
  Debug("<- {} {}", 200,
        "{\"name\":\"a\x1b]0;title\x07\xe2\x80\xae"
        "fdp.exe\"}");
  const auto got = Lines(cap.Take());
  ASSERT_EQ(got.size(), 1u);
  const std::string want = R"( DEBUG <- 200 {"name":"a\x1b]0;title\x07\u202efdp.exe"})";
  EXPECT_EQ(got[0].substr(got[0].size() - want.size()), want) << got[0];
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  Configure("debug");
  const std::string payload(300, 'x');
  StderrCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) Debug("{} {}", t, payload);
    });
  }
  for (auto& th : threads) th.join();
  const auto got = Lines(cap.Take());
  ASSERT_EQ(got.size(), 800u);
  const std::regex line(std::string(R"(\[zorv-mcp\] )") + kTime + " DEBUG [0-7] x{300}");
  for (const auto& l : got) ASSERT_TRUE(std::regex_match(l, line)) << l;
}

}  // namespace
}  // namespace zorv::shared::log
