#include "mcp/fences.h"

#include <gtest/gtest.h>

namespace zorv::mcp {
namespace {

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
  const Fences f{.uploadRoot = "/nonexistent/up", .downloadRoot = "/nonexistent/down"};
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub);
    auto got = f.DownloadFolder(c.sub);
    if (*c.want == '\0') {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace zorv::mcp
