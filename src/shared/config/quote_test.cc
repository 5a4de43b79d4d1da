/*
 * Checks Quote against a table of inputs and the exact quoted text each should give, covering
 * plain text, escapes, invisible code points, bytes that are not UTF-8 and a four-byte code point
 * that stays as is.
 */
#include "shared/config/quote.h"

#include <gtest/gtest.h>

namespace zorv::shared {
namespace {

TEST(QuoteTest, EscapesWhatCannotBeSeen) {
  struct Case {
    std::string name, in, want;
  };
  const Case cases[] = {
      {"plain", "staging", "\"staging\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"other controls", std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"printable unicode stays", "prod\u00e9 \u6f14", "\"prod\u00e9 \u6f14\""},
      {"invisible unicode", "a\u00a0b\u200bc\ufeff", "\"a\\u00a0b\\u200bc\\ufeff\""},
      {"C1 control", "\u0085", "\"\\u0085\""},
      {"not UTF-8", "a\xff\xc3", "\"a\\xff\\xc3\""},
      {"overlong slash", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"astral", "\U0001F3AC", "\"\U0001F3AC\""},
  };
  // SCOPED_TRACE names the failing case, and EXPECT_EQ goes on after a failure, so one bad row
  // does not hide the rest.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

}  // namespace
}  // namespace zorv::shared
