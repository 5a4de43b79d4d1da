/*
 * Tests OpenBrowser by putting executable shell scripts on PATH under browser names. Each script
 * records its argument count and first argument in a file beside itself. The tests poll for that
 * file, because OpenBrowser returns before the child has run.
 */
#include "command/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/testutil.h"

namespace zorv::command {
namespace {

using shared::testing::ReadFile;
using shared::testing::TempDir;
using shared::testing::WriteFile;

// A stand-in browser that records how many arguments it got and the first one.
std::string FakeBrowser(const TempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  // The script writes a .tmp file and then renames it, so the .seen file appears only when
  // complete and WaitForFile never reads half of it.
  WriteFile(path,
            "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$0.seen.tmp\"\nmv \"$0.seen.tmp\" "
            "\"$0.seen\"\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string WaitForFile(const std::string& path) {
  // Polls up to 500 times at 10 ms, about five seconds, then reads whatever is at the path.
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(path);
}

TEST(OpenBrowserTest, PassesTheURLAsOneArgumentWithoutAShell) {
  TempDir dir;
  // The URL holds a command substitution, quotes, a semicolon and a pipe; a count of 1 and an
  // absent marker file show it reached the program as one untouched argument.
  const std::string url =
      "http://127.0.0.1:9111/oauth/cli/authorize?a=1&b=$(touch " + (dir / "pwned") + ") 'x' ;y|z";
  struct Case {
    std::string name, browser;
    std::string seen;  // the file the started program writes
  };
  const std::string own = FakeBrowser(dir, "own-browser");
  const std::string xdg = FakeBrowser(dir, "xdg-open");
  shared::testing::EnvGuard env({"PATH"});
  // The temp directory comes first on PATH, so the script named xdg-open is found ahead of any
  // other.
  env.Set("PATH", dir.Path() + ":/usr/bin:/bin");
  const Case cases[] = {
      {"BROWSER set", own, own + ".seen"},
      {"BROWSER unset", "", xdg + ".seen"},
      {"BROWSER cannot start", dir / "missing-browser", xdg + ".seen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases share the xdg-open result file, so it is removed first to keep a case from reading
    // the previous one's output.
    std::filesystem::remove(c.seen);
    Err e = OpenBrowser(url, c.browser);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(WaitForFile(c.seen), "1\n" + url);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(OpenBrowserTest, NothingToStartIsAnError) {
  TempDir dir;
  shared::testing::EnvGuard env({"PATH"});
  env.Set("PATH", dir.Path());
  Err e = OpenBrowser("http://127.0.0.1/", dir / "missing-browser");
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("could not start xdg-open"), std::string::npos) << e.Message();
}

}  // namespace
}  // namespace zorv::command
