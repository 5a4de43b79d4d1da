/*
 * Checks the text forms and UTF-8 helpers from json_text.h against exact expected strings. Most
 * tests are tables: each case has a name, an input and the wanted output, and a loop reports a
 * failure under that name with SCOPED_TRACE. The IsControlRune test encodes each code point with
 * the local Utf8 helper and puts it between two letters. It then checks that the classification
 * agrees with what ShowControls, FirstControl and Quote do to that text. The deep-document test
 * builds a 10000-level nesting and compares both writers' whole output.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace zorv {
namespace {

using nlohmann::json;

// The cases sit on both sides of each switch to exponent form: 999999 stays plain but 1000000
// becomes "1e+06", and 0.0001 stays plain but 0.00001 becomes "1e-05". The exponent keeps at least
// two digits and grows to three for 1e100. The sum 0.1 + 0.2 needs seventeen significant digits to
// read back as the same double.
TEST(ShortestG, Table) {
  struct Case {
    const char* name;
    double in;
    std::string want;
  };
  const Case cases[] = {
      {"zero", 0, "0"},
      {"negative zero", -0.0, "-0"},
      {"fraction", 2.5, "2.5"},
      {"three quarters", 0.75, "0.75"},
      {"largest plain", 100000, "100000"},
      {"six digits below the switch", 999999, "999999"},
      {"first exponent", 1000000, "1e+06"},
      {"exponent with digits", 1234567, "1.234567e+06"},
      {"exponent with fraction", 1234567.5, "1.2345675e+06"},
      {"fifteen million", 1.5e7, "1.5e+07"},
      {"smallest plain", 0.0001, "0.0001"},
      {"first small exponent", 0.00001, "1e-05"},
      {"small with digits", 0.000012345, "1.2345e-05"},
      {"three-digit exponent", 1e100, "1e+100"},
      {"negative", -42.125, "-42.125"},
      {"negative exponent form", -1234567.0, "-1.234567e+06"},
      {"shortest round trip", 0.1 + 0.2, "0.30000000000000004"},
      {"plain with trailing zeros", 120000, "120000"},
      {"small plain", 0.001234, "0.001234"},
      {"max double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"infinity", std::numeric_limits<double>::infinity(), "+Inf"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "-Inf"},
      {"nan", std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortestG(c.in), c.want);
  }
}

// Inputs are JSON text parsed at run time, so "1234567" arrives as an integer. It is still printed
// as a double through ShortestG, which gives "1.234567e+06" rather than "1234567".
TEST(DefaultForm, Table) {
  struct Case {
    const char* name;
    const char* in;
    std::string want;
  };
  const Case cases[] = {
      {"null", "null", "<nil>"},
      {"true", "true", "true"},
      {"false", "false", "false"},
      {"integer as double", "1234567", "1.234567e+06"},
      {"small integer", "100000", "100000"},
      {"fraction", "2.5", "2.5"},
      {"string unquoted", R"("shot_01H8N4")", "shot_01H8N4"},
      {"empty string", R"("")", ""},
      {"array", R"(["a", 1, null])", "[a 1 <nil>]"},
      {"empty array", "[]", "[]"},
      {"object keys ascending", R"({"b": 2, "a": "x"})", "map[a:x b:2]"},
      {"empty object", "{}", "map[]"},
      {"nested", R"({"k": [true, {"z": null}]})", "map[k:[true map[z:<nil>]]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultForm(json::parse(c.in)), c.want);
  }
}

TEST(CompactJSON, Table) {
  struct Case {
    const char* name;
    json in;
    std::string want;
  };
  // The literals in the invalid UTF-8 case are split after \xff and after \xBD because a hex
  // escape takes every hex digit that follows it. Without the split, "\xffb" would be read as one
  // escape. The wanted bytes EF BF BD are U+FFFD in UTF-8.
  const Case cases[] = {
      {"keys ascending, no spaces", json::parse(R"({"b": [1, 2], "a": {"c": true}})"),
       R"({"a":{"c":true},"b":[1,2]})"},
      {"html characters escaped", json("<b> & </b>"), R"("\u003cb\u003e \u0026 \u003c/b\u003e")"},
      {"line separators escaped", json("a\u2028b\u2029c"), R"("a\u2028b\u2029c")"},
      {"control characters escaped", json("tab\there\x01"), R"("tab\there\u0001")"},
      {"other unicode kept", json("café — ✓"), "\"café — ✓\""},
      {"invalid utf-8 replaced",
       json(std::string("a\xff"
                        "b")),
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"key escaped too", json::parse(R"({"<k>": 1})"), R"({"\u003ck\u003e":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompactJSON(c.in), c.want);
  }
}

TEST(DeepDocuments, WrittenWholeWithoutRecursion) {
  const size_t depth = 10000;
  json doc = json::array();
  json* cur = &doc;
  // Each level holds an array in slot 0 and an empty object in slot 1, and cur then moves down
  // into slot 0. With depth 2 the document is [[1,{}],{}], which is "[[1,{}],{}]" compact and "[[1
  // map[]] map[]]" in the default form.
  for (size_t i = 1; i < depth; ++i) {
    cur->push_back(json::array());
    cur->push_back(json::object());
    // The pointer into the parent stays valid because later iterations push only into the child
    // and never touch the parent array again.
    cur = &(*cur)[0];
  }
  cur->push_back(1);
  cur->push_back(json::object());
  std::string compact, form;
  for (size_t i = 0; i < depth; ++i) {
    compact += "[";
    form += "[";
  }
  compact += "1";
  form += "1";
  for (size_t i = 0; i < depth; ++i) {
    compact += ",{}]";
    form += " map[]]";
  }
  // Both writers must produce the whole 10000-level text, and the expected strings are built with
  // the same bracket count.
  EXPECT_EQ(CompactJSON(doc), compact);
  EXPECT_EQ(DefaultForm(doc), form);
}

TEST(ShowControls, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain text kept", "Shot 12 — café ✓", "Shot 12 — café ✓"},
      {"line feed and tab kept", "a\n\tb", "a\n\tb"},
      {"carriage return before line feed kept", "a\r\nb", "a\r\nb"},
      {"lone carriage return", "50%\rdone", "50%\\x0ddone"},
      {"carriage return at the end", "a\r", "a\\x0d"},
      {"window title",
       "a\x1b]0;pwned\x07"
       "b",
       "a\\x1b]0;pwned\\x07b"},
      {"screen clear", "\x1b[2J", "\\x1b[2J"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 CSI as UTF-8",
       "a\xc2\x9b"
       "31m",
       "a\\u009b31m"},
      {"C1 NEL", "\xc2\x85", "\\u0085"},
      {"first code point past C1 kept", "\xc2\xa0", "\xc2\xa0"},
      {"bare C1 byte",
       "a\x9b"
       "b",
       "a\\x9bb"},
      {"invalid UTF-8", "\xff\xfe", "\\xff\\xfe"},
      {"escape followed by text stays", "\x1b[31mred", "\\x1b[31mred"},
      {"right-to-left override",
       "report\u202e"
       "fdp.exe",
       "report\\u202efdp.exe"},
      {"first embedding", "\u202a", "\\u202a"},
      {"pop directional formatting", "a\u202cb", "a\\u202cb"},
      {"isolates, first and last", "\u2066x\u2069", "\\u2066x\\u2069"},
      {"first strong isolate", "\u2068", "\\u2068"},
      {"neighbours of the bidirectional controls kept", "\u2027\u202f\u205f\u2070",
       "\u2027\u202f\u205f\u2070"},
      {"above the basic plane in eight digits", "tag\U000e0041", "tag\\U000e0041"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowControls(c.in), c.want);
    // FirstControl must return npos exactly when ShowControls leaves the input unchanged, so every
    // case also checks that the two agree.
    EXPECT_EQ(FirstControl(c.in) == std::string_view::npos, c.in == c.want);
  }
}

// Encodes a code point as UTF-8 with no range or surrogate check, which is enough for the test's
// code points. For example, 0xE9 gives 0xC0|3 = C3 and then 0x80|0x29 = A9.
std::string Utf8(int32_t cp) {
  auto byte = [](int32_t v) { return static_cast<char>(v); };
  if (cp < 0x80) return std::string(1, byte(cp));
  if (cp < 0x800) return {byte(0xC0 | (cp >> 6)), byte(0x80 | (cp & 0x3F))};
  if (cp < 0x10000) {
    return {byte(0xE0 | (cp >> 12)), byte(0x80 | ((cp >> 6) & 0x3F)), byte(0x80 | (cp & 0x3F))};
  }
  // Four bytes cover code points from U+10000 up. For example, U+E0041 becomes F3 A0 81 81.
  return {byte(0xF0 | (cp >> 18)), byte(0x80 | ((cp >> 12) & 0x3F)),
          byte(0x80 | ((cp >> 6) & 0x3F)), byte(0x80 | (cp & 0x3F))};
}

// One classification of what steers a terminal or shows as nothing, for every text shown:
// each class is escaped by ShowControls (terminal, log and model text) and by Quote, and its
// neighbours are kept.
TEST(IsControlRune, Classes) {
  struct Case {
    const char* name;
    int32_t cp;
    bool invisible;
  };
  // Each case marked false sits just outside a range that is classified, such as hair space U+200A
  // next to the zero-width space, or U+202F next to the overrides. These cases fix where each
  // range ends.
  const Case cases[] = {
      {"NUL", 0x00, true},
      {"escape", 0x1B, true},
      {"DEL", 0x7F, true},
      {"C1 CSI", 0x9B, true},
      {"soft hyphen", 0xAD, true},
      {"combining grapheme joiner", 0x34F, true},
      {"Arabic letter mark", 0x61C, true},
      {"Hangul choseong filler", 0x115F, true},
      {"Mongolian vowel separator", 0x180E, true},
      {"zero-width space", 0x200B, true},
      {"zero-width non-joiner", 0x200C, true},
      {"zero-width joiner", 0x200D, true},
      {"left-to-right mark", 0x200E, true},
      {"right-to-left mark", 0x200F, true},
      {"line separator", 0x2028, true},
      {"paragraph separator", 0x2029, true},
      {"left-to-right embedding", 0x202A, true},
      {"right-to-left override", 0x202E, true},
      {"word joiner", 0x2060, true},
      {"invisible plus", 0x2064, true},
      {"left-to-right isolate", 0x2066, true},
      {"pop directional isolate", 0x2069, true},
      {"nominal digit shapes", 0x206F, true},
      {"Hangul filler", 0x3164, true},
      {"variation selector 16", 0xFE0F, true},
      {"byte order mark", 0xFEFF, true},
      {"interlinear annotation", 0xFFF9, true},
      {"shorthand format", 0x1BCA0, true},
      {"language tag", 0xE0001, true},
      {"tag letter A", 0xE0041, true},
      {"cancel tag", 0xE007F, true},
      {"variation selector 17", 0xE0100, true},
      {"space", 0x20, false},
      {"tilde", 0x7E, false},
      {"no-break space", 0xA0, false},
      {"e acute", 0xE9, false},
      {"combining acute", 0x301, false},
      {"Arabic letter", 0x628, false},
      {"hair space", 0x200A, false},
      {"hyphen", 0x2010, false},
      {"narrow no-break space", 0x202F, false},
      {"medium mathematical space", 0x205F, false},
      {"superscript zero", 0x2070, false},
      {"CJK", 0x6771, false},
      {"replacement character", 0xFFFD, false},
      {"emoji", 0x1F3AC, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsControlRune(c.cp), c.invisible);
    const std::string cp = Utf8(c.cp);
    // Letters on both sides show that escaping changes only the code point itself and keeps its
    // neighbours.
    const std::string text = "a" + cp + "b";
    const bool escaped = ShowControls(text) != text;
    EXPECT_EQ(escaped, c.invisible) << ShowControls(text);
    EXPECT_EQ(FirstControl(text) == std::string_view::npos, !c.invisible);
    if (c.invisible) {
      // Quote is checked only for invisible code points, because it also escapes code points
      // IsControlRune does not name, such as no-break space. For visible ones, its plain output is
      // not the expected result.
      EXPECT_NE(Quote(text), "\"" + text + "\"");
      // The raw bytes of the code point must not survive anywhere in the escaped text.
      EXPECT_EQ(ShowControls(text).find(cp), std::string::npos);
    }
  }
}

// The result is a byte length, not a column count. For example, "ééé" with 2 columns keeps two
// 2-byte letters, giving 4. "日本語" with 5 columns keeps two wide characters (4 columns) because a
// third would need 6, giving 6 bytes. A combining acute takes no column, so "e\xcc\x81" fits in 1
// column, giving 3 bytes.
TEST(FitColumns, Table) {
  struct Case {
    const char* name;
    std::string in;
    size_t columns;
    size_t want;
  };
  const Case cases[] = {
      {"fits", "abc", 3, 3},
      {"cut", "abcdef", 4, 4},
      {"nothing", "abc", 0, 0},
      {"multi-byte counted once", "ééé", 2, 4},
      {"wide takes two", "日本語", 5, 6},
      {"wide not split", "日本", 3, 3},
      {"combining mark rides along", "e\xcc\x81x", 1, 3},
      {"emoji wide",
       "\xf0\x9f\x98\x80"
       "a",
       2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitColumns(c.in, c.columns), c.want);
  }
}

// Invalid sequences are escaped one byte at a time: a truncated three-byte lead gives two \x
// escapes, and overlong, surrogate and past-U+10FFFF forms give one \x per byte. A real U+FFFD is
// kept, so it stays distinct from an invalid byte.
TEST(Quote, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "night", R"("night")"},
      {"empty", "", R"("")"},
      {"space kept", "shot 12", R"("shot 12")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other control bytes", std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"printable utf-8 kept", "café ✓ 日本", "\"café ✓ 日本\""},
      {"c1 control", "a\u0085b", R"("a\u0085b")"},
      {"no-break space", "a\u00a0b", R"("a\u00a0b")"},
      {"line separator", "a\u2028b", R"("a\u2028b")"},
      {"zero-width space", "a\u200bb", R"("a\u200bb")"},
      {"right-to-left mark", "\u200f", R"("\u200f")"},
      {"byte order mark", "\ufeff", R"("\ufeff")"},
      {"private use above the basic plane", "\U000F0001", R"("\U000f0001")"},
      {"replacement character itself kept", "\ufffd", "\"\ufffd\""},
      {"invalid byte", "a\xffz", R"("a\xffz")"},
      {"truncated sequence, byte by byte", "\xe2\x82", R"("\xe2\x82")"},
      {"overlong encoding", "\xc0\xaf", R"("\xc0\xaf")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"emoji kept", "\U0001F3AC", "\"\U0001F3AC\""},
      {"invisible operators, reserved one too", "\u2061\u2065", R"("\u2061\u2065")"},
      {"soft hyphen and ideographic space", "a\u00adb\u3000c", R"("a\u00adb\u3000c")"},
      {"invalid byte, then a cut-off sequence", "a\xff\xc3", R"("a\xff\xc3")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

// Only ASCII white space is trimmed, so a leading no-break space stays.
TEST(TrimSpace, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"both ends", " \t\n{\"a\":1}\r\n", "{\"a\":1}"},
      {"inner kept", "a  b", "a  b"},
      {"all space", " \v\f ", ""},
      {"empty", "", ""},
      {"non-ascii space kept", "\u00a0x", "\u00a0x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

// Width counts code points, not bytes: "né" is three bytes but two code points, so two spaces
// reach width 4.
TEST(PadRight, CountsCodePoints) {
  struct Case {
    const char* name;
    std::string in;
    size_t width;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", "ab", 4, "ab  "},
      {"multi-byte letters count once", "né", 4, "né  "},
      {"longer is never cut", "running-long", 10, "running-long"},
      {"exact", "done", 4, "done"},
      {"invalid bytes count one each", "\xff\xff", 3, "\xff\xff "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PadRight(c.in, c.width), c.want);
  }
}

// The wanted views are compared by content with views into c.in. These stay valid because c is a
// reference into the cases array, which outlives the check. Unicode spaces split fields, but an em
// dash does not and forms a field of its own.
TEST(Fields, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"runs of spaces", "  a  bb\tccc ", {"a", "bb", "ccc"}},
      {"empty", "", {}},
      {"only spaces", " \t ", {}},
      {"unicode space splits", "a\u00a0b\u3000c", {"a", "b", "c"}},
      {"dash and em dash are words", "a — b", {"a", "—", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fields(c.in), c.want);
  }
}

}  // namespace
}  // namespace zorv
