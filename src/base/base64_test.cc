/*
 * Table tests for both encoders over inputs of zero to three bytes, where padding and the trailing
 * partial digit differ, plus one input whose expected output uses only the two characters where
 * the alphabets differ.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

TEST(Base64Test, URLSafeWithoutPadding) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", "f", "Zg"},
      {"two bytes", "fo", "Zm8"},
      {"three bytes", "foo", "Zm9v"},
      {"url-safe alphabet", "\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the message, since all cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64URL(c.in), c.want);
  }
}

TEST(Base64Test, StandardWithPadding) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", "f", "Zg=="},
      {"two bytes", "fo", "Zm8="},
      {"three bytes", "foo", "Zm9v"},
      {"standard alphabet", "\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64(c.in), c.want);
  }
}

}  // namespace
}  // namespace zorv
