#include "base/ascii.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

// Only A–Z fold: other bytes, UTF-8 included, pass through whatever the locale would do.
TEST(Ascii, FoldsOnlyAToZ) {
  EXPECT_EQ(LowerASCII("Content-TYPE: Ü @[`{"), "content-type: Ü @[`{");
  EXPECT_EQ(LowerASCII(std::string_view("A\0B", 3)), std::string_view("a\0b", 3));
  EXPECT_TRUE(EqualFoldASCII("Location", "LOCATION"));
  EXPECT_TRUE(EqualFoldASCII("", ""));
  EXPECT_FALSE(EqualFoldASCII("ÄB", "äb"));
  EXPECT_FALSE(EqualFoldASCII("@", "`"));  // one apart, like 'A' and 'a', but not letters
  EXPECT_FALSE(EqualFoldASCII("act", "acts"));
}

}  // namespace
}  // namespace zorv
