/*
 * Checks OpenBeneath, OpenFolderBeneath and their absolute-path forms against a tree that holds
 * links staying inside it and links leading out. Each test runs twice through the parameter: once
 * with openat2 allowed and once forced onto the per-name walk, so both ways must refuse the same
 * names with the same errno. SetUp picks the way for the test. TearDown puts openat2 back, because
 * the choice lives in one process-wide flag.
 */
#include "transfer/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/testutil.h"

namespace zorv::transfer {
namespace {

namespace fs = std::filesystem;

using shared::testing::ReadAll;
using shared::testing::WriteFile;

// A root with plain files and folders, links that stay inside it and links that lead out.
class BeneathTest : public ::testing::TestWithParam<bool> {
 protected:
  // linkfile and linkdir are relative links whose targets stay inside root; out is an absolute
  // link to a sibling folder. root_ is an O_PATH descriptor that every case opens beneath.
  void SetUp() override {
    // True lets OpenBeneath try openat2 when the kernel has it; false makes every open take the
    // walk.
    detail::UseOpenat2(GetParam());
    fs::create_directories(dir_ / "root/a/b");
    fs::create_directories(dir_ / "outside");
    WriteFile(dir_ / "root/a/file.txt", "inside");
    WriteFile(dir_ / "root/a/b/deep.txt", "deep");
    WriteFile(dir_ / "outside/secret.txt", "secret");
    fs::create_symlink("a/file.txt", dir_ / "root/linkfile");
    fs::create_symlink("a", dir_ / "root/linkdir");
    fs::create_symlink(dir_ / "outside", dir_ / "root/out");
    root_ = Fd(::open((dir_ / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_);
  }
  void TearDown() override { detail::UseOpenat2(true); }

  shared::testing::TempDir dir_;
  Fd root_;
};

std::string WayName(const ::testing::TestParamInfo<bool>& way) {
  return way.param ? "openat2" : "walk";
}

INSTANTIATE_TEST_SUITE_P(Ways, BeneathTest, ::testing::Values(true, false), WayName);

// "linkfile" fails with ELOOP even though its target is inside root: no link is followed at all.
// "a/../a/file.txt" fails with EXDEV although it never leaves root, because any ".." is refused
// before anything is opened.
TEST_P(BeneathTest, OpensFilesWithNoLinkOnTheWay) {
  struct {
    const char* rel;
    int wantErrno;  // 0: opens
    const char* want;
  } cases[] = {
      {"a/file.txt", 0, "inside"},
      {"./a//file.txt", 0, "inside"},
      {"a/b/deep.txt", 0, "deep"},
      {"linkfile", ELOOP, ""},
      {"linkdir/file.txt", ELOOP, ""},
      {"out/secret.txt", ELOOP, ""},
      {"../outside/secret.txt", EXDEV, ""},
      {"a/../a/file.txt", EXDEV, ""},
      {"missing", ENOENT, ""},
      {"a/file.txt/x", ENOTDIR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    // Cleared so that an errno left over from an earlier case cannot pass the check.
    errno = 0;
    Fd f = OpenBeneath(root_.get(), c.rel, O_RDONLY);
    if (c.wantErrno != 0) {
      EXPECT_FALSE(f);
      EXPECT_EQ(errno, c.wantErrno) << std::strerror(errno);
      continue;
    }
    ASSERT_TRUE(f) << std::strerror(errno);
    EXPECT_EQ(ReadAll(f.get()), c.want);
  }
}

// With make, "linkdir/new" still fails with ELOOP. mkdirat on the link's name reports EEXIST, and
// the no-follow open then refuses the link, so nothing is made through it.
TEST_P(BeneathTest, FoldersAreMadeOnlyWhereNoLinkLeads) {
  struct {
    const char* rel;
    bool make;
    int wantErrno;
  } cases[] = {
      {"a", false, 0},
      {"", false, 0},
      {"a/b", false, 0},
      {"linkdir", false, ELOOP},
      {"out", false, ELOOP},
      {"a/file.txt", false, ENOTDIR},
      {"new/x/y", false, ENOENT},
      {"new/x/y", true, 0},
      {"a/new", true, 0},
      {"linkdir/new", true, ELOOP},
      {"out/new", true, ELOOP},
      {"../escaped", true, EXDEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    errno = 0;
    Fd f = OpenFolderBeneath(root_.get(), c.rel, c.make, 0700);
    if (c.wantErrno != 0) {
      EXPECT_FALSE(f);
      EXPECT_EQ(errno, c.wantErrno) << std::strerror(errno);
      continue;
    }
    ASSERT_TRUE(f) << std::strerror(errno);
    struct stat st;
    ASSERT_EQ(::fstat(f.get(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  // The middle folder of "new/x/y" was made by this test with mode 0700.
  EXPECT_EQ(fs::status(dir_ / "root/new/x").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir_ / "outside/new"));
  // Shows that "linkdir/new" made nothing in the folder the link points to.
  EXPECT_FALSE(fs::exists(dir_ / "root/a/new/new"));
  EXPECT_FALSE(fs::exists(dir_ / "escaped"));
}

// Opens start at "/", so this test passes only while the temporary folder's own path holds no
// link.
TEST_P(BeneathTest, AbsolutePathsFromTheTop) {
  Fd f = OpenNoLinks(dir_ / "root/a/file.txt", O_RDONLY);
  ASSERT_TRUE(f) << std::strerror(errno);
  EXPECT_EQ(ReadAll(f.get()), "inside");
  EXPECT_FALSE(OpenNoLinks(dir_ / "root/out/secret.txt", O_RDONLY));
  EXPECT_EQ(errno, ELOOP);
  Fd made = OpenFolderNoLinks(dir_ / "root/a/made", true);
  ASSERT_TRUE(made) << std::strerror(errno);
  // PathOf reads the folder's path back from /proc/self/fd for the descriptor just made.
  EXPECT_EQ(PathOf(made.get(), "?"), dir_ / "root/a/made");
  EXPECT_FALSE(OpenFolderNoLinks(dir_ / "root/linkdir/made", true));
}

}  // namespace
}  // namespace zorv::transfer
