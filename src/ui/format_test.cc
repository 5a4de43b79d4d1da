/*
 * Table-driven checks of the generic formatters: how RenderData chooses and lays out its scalar,
 * id-list and table forms, each Scalar form, and the key, number and text helpers. Every table
 * runs its cases under SCOPED_TRACE.
 */
#include "ui/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace zorv::ui {
namespace {

using nlohmann::json;

// The shape shared by tables that map an input text to an expected text.
struct TextCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(RenderData, Table) {
  // Trailing garbage counts as invalid, so the whole input must be one document. A string ending
  // in a newline leaves a final line holding only the prefix. Rows follow raw keys, so
  // "balanceAfter" sorts before "title" whatever their labels. The too-deep case nests 20000
  // arrays, past the 10000-level limit.
  const TextCase cases[] = {
      {"invalid json", "{nope", ""},
      {"empty text", "", ""},
      {"trailing garbage", "{} {}", ""},
      {"null", "null", "  —"},
      {"bare string", R"("hello")", "  hello"},
      {"multi-line string", R"("one\ntwo\n")", "  one\n  two\n  "},
      {"bare number", "1234567", "  1,234,567"},
      {"bare array", R"(["a","b"])", "  a, b"},
      {"empty ids, total matches", R"({"ids": [], "total": 0})", "  0 ids"},
      {"ids with larger total", R"({"ids": ["shot_1","shot_2","shot_3"], "total": 12})",
       "  3 ids (of 12)\n    shot_1\n    shot_2\n    shot_3"},
      {"total fraction dropped", R"({"ids": ["a","b"], "total": 2.9})", "  2 ids\n    a\n    b"},
      {"total not a number", R"({"ids": ["a"], "total": "9"})", "  1 ids\n    a"},
      {"ids in default form", R"({"ids": [1234567, null, true, [1,2]]})",
       "  4 ids\n    1.234567e+06\n    <nil>\n    true\n    [1 2]"},
      {"ids win over other keys", R"({"ids": ["a"], "title": "x"})", "  1 ids\n    a"},
      {"ids not an array is a table row", R"({"ids": "a"})", "  ids  a"},
      {"only items", R"({"items": [1,2,3]})", "  items  3"},
      {"empty items hidden", R"({"items": [], "name": "x"})", "  name  x"},
      {"steps never shown", R"({"steps": [1], "a": 1})", "  a  1"},
      {"raw keys order the rows", R"({"title": "Night Drive", "balanceAfter": 1150})",
       "  balance after  1,150\n  title          Night Drive"},
      {"items row padded to the width", R"({"shotCount": 4, "items": [{"id": "a"}], "steps": []})",
       "  shot count  4\n  items       1"},
      {"empty object", "{}", ""},
      {"trailing newlines of the last row removed", R"({"a": "x\n\n"})", "  a  x"},
      {"nested values use scalar", R"({"cast": [{"name": "Alex", "id": "char_1"}], "ok": false})",
       "  cast  Alex  char_1\n  ok    no"},
      {"too deep", std::string(20000, '[') + std::string(20000, ']'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderData(c.in), c.want);
  }
}

TEST(Scalar, Table) {
  struct Case {
    const char* name;
    json in;
    std::string want;
  };
  const Case cases[] = {
      {"null", nullptr, "—"},
      {"true", true, "yes"},
      {"false", false, "no"},
      {"whole number", json::parse("1234567"), "1,234,567"},
      {"whole number written as float", json::parse("1234567.0"), "1,234,567"},
      {"whole number in exponent form", json::parse("1.234567e6"), "1,234,567"},
      {"fraction", json::parse("0.75"), "0.75"},
      {"fraction in exponent form", json::parse("1234567.5"), "1.2345675e+06"},
      {"tiny fraction", json::parse("0.00001"), "1e-05"},
      {"negative whole", json::parse("-1234"), "-1,234"},
      {"whole double beyond int64", json::parse("1e19"), "1e+19"},
      {"int64 min as double", json(-9223372036854775808.0), "-9,223,372,036,854,775,808"},
      {"unsigned beyond int64", json(std::numeric_limits<uint64_t>::max()),
       "1.8446744073709552e+19"},
      {"string unchanged", "  a b ", "  a b "},
      {"empty string", "", ""},
      {"empty array", json::array(), ""},
      {"short array", json::parse(R"(["a", 2, null])"), "a, 2, —"},
      {"six items", json::parse("[1,2,3,4,5,6]"), "1, 2, 3, 4, 5, 6"},
      {"eight strings", json::parse(R"(["a","b","c","d","e","f","g","h"])"),
       "8 — a, b, c, d, e, f, … and 2 more"},
      {"nested arrays", json::parse("[[1,2],[3]]"), "1, 2, 3"},
      {"label and id", json::parse(R"({"title": "Chase", "id": "scn_1"})"), "Chase  scn_1"},
      {"title before name", json::parse(R"({"name": "n", "title": "t"})"), "t"},
      {"empty title passed over", json::parse(R"({"title": "", "label": "l"})"), "l"},
      {"non-string title passed over", json::parse(R"({"title": 4, "id": "x"})"), "x"},
      {"id only", json::parse(R"({"id": "shot_1"})"), "shot_1"},
      {"no label falls back to compact json", json::parse(R"({"b": "<&>", "a": [1]})"),
       R"({"a":[1],"b":"\u003c\u0026\u003e"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scalar(c.in), c.want);
  }
}

// A non-object gives empty text, and so does an empty key list.
TEST(FirstString, NotAnObject) {
  EXPECT_EQ(FirstString(json::array({"a"}), {"title"}), "");
  EXPECT_EQ(FirstString(json::parse(R"({"id": "x"})"), {}), "");
}

TEST(Humanize, Table) {
  // A run of capitals splits letter by letter; a snake-case key is kept as is.
  const TextCase cases[] = {
      {"camel", "balanceAfter", "balance after"},
      {"id suffix", "sceneId", "scene id"},
      {"snake kept", "shot_count", "shot_count"},
      {"leading capital kept", "Title", "Title"},
      {"capital run split", "URL", "U r l"},
      {"digits stay", "focal35Mm", "focal35 mm"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Humanize(c.in), c.want);
  }
}

TEST(Commas, Table) {
  struct Case {
    const char* name;
    int64_t in;
    std::string want;
  };
  // The int64 limits check the grouping at 19 digits and the sign handling at the most negative
  // value.
  const Case cases[] = {
      {"zero", 0, "0"},
      {"three digits", 999, "999"},
      {"negative three digits", -999, "-999"},
      {"four digits", 1234, "1,234"},
      {"six digits", 123456, "123,456"},
      {"negative seven digits", -1234567, "-1,234,567"},
      {"int64 max", std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {"int64 min", std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Commas(c.in), c.want);
  }
}

TEST(Wrap, Table) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::string prefix;
    std::string want;
  };
  // In the last case each é is two bytes, so "éé" fills width 4 and the next word wraps.
  const Case cases[] = {
      {"breaks before the width", "a bb ccc", 4, ">", "a bb\n>ccc"},
      {"empty text", "", 10, "  ", ""},
      {"fits exactly", "ab cd", 5, "-", "ab cd"},
      {"long word stands alone", "a abcdefgh b", 4, "", "a\nabcdefgh\nb"},
      {"own line breaks kept", "one\ntwo three", 20, "  ", "one\n  two three"},
      {"blank line kept", "a\n\nb", 20, "  ", "a\n  \n  b"},
      {"runs of white space collapse", "zorv help  lists\tthem", 80, "", "zorv help lists them"},
      {"leading and trailing space dropped", "  required. ", 40, "", "required."},
      {"width counts bytes", "éé é", 4, "", "éé\né"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Wrap(c.text, c.width, c.prefix), c.want);
  }
}

TEST(Indent, Table) {
  // Empty text still gets one prefix, and a trailing newline ends in a prefix-only line.
  const TextCase cases[] = {
      {"one line", "a", "  a"},
      {"empty text", "", "  "},
      {"empty lines get the prefix", "a\n\nb\n", "  a\n  \n  b\n  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Indent(c.in, "  "), c.want);
  }
}

}  // namespace
}  // namespace zorv::ui
