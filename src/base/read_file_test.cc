/*
 * Checks ReadFile against a table of paths under a per-process temp folder. The one small regular
 * file must be read whole, and every other case must fail with the expected Err, with the cap set
 * to 10 bytes.
 */
#include "base/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace zorv {
namespace {

TEST(ReadFileTest, OnlyRegularFilesWithinTheCap) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("zorv-read-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "small") << "{\"a\":1}";
  // Eleven bytes, one past the cap of 10 used below.
  std::ofstream(dir / "big") << std::string(11, 'x');
  // Opening a FIFO with no writer can block, so this case checks that the read is refused instead.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The link leads to a device, and the test expects it to be refused like the device itself.
  std::filesystem::create_symlink("/dev/zero", dir / "zero-link");

  struct Case {
    std::string name, path;
    std::string want;  // content, when it is read
    Err wantErr;
    bool folder = false;
  };
  const Case cases[] = {
      {"regular file", dir / "small", "{\"a\":1}", {}},
      {"past the cap", dir / "big", "", kErrFileTooLarge},
      {"FIFO with no writer", dir / "fifo", "", kErrNotRegularFile},
      {"device", "/dev/zero", "", kErrNotRegularFile},
      {"link to a device", dir / "zero-link", "", kErrNotRegularFile},
      {"folder", dir, "", kErrNotRegularFile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ReadFile(c.path, 10);
    if (!c.wantErr) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_TRUE(Is(got.error(), c.wantErr)) << got.error().Message();
    // Only the folder case may carry kErrFolder on top of kErrNotRegularFile.
    EXPECT_EQ(Is(got.error(), kErrFolder), c.folder);
  }
  auto missing = ReadFile(dir / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "open " + (dir / "missing").string() + ": No such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorv
