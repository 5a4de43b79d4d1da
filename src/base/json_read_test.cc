/*
 * Checks ReadJSON against nlohmann's json::parse, used as the reference, over fixed documents and
 * refusals, nesting limits, NUL bytes and 20,000 randomly mutated replies, then checks
 * ReadJSONWithin's memory reckoning. Identical compares value kinds as well as values, and
 * ExpectAgrees requires both readers to accept or refuse the same input and to build identical
 * documents.
 */
#include "base/json_read.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorv {
namespace {

using nlohmann::json;

// Same value, same number kinds all the way down (operator== alone equates 1 and 1.0).
bool Identical(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!Identical(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Object members iterate in sorted key order, so walking both objects in step compares them
    // member by member; equal sizes keep `ib` from running past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !Identical(*ia, *ib)) return false;
    }
    return true;
  }
  return a == b;
}

// What the general-purpose reader makes of `text`: the reference this reader must agree with.
json Reference(std::string_view text) { return json::parse(text, nullptr, false); }

void ExpectAgrees(std::string_view text) {
  const json want = Reference(text);
  const json got = ReadJSON(text);
  // ASSERT ends this call on a refusal mismatch, so Identical never compares against a discarded
  // value.
  ASSERT_EQ(got.is_discarded(), want.is_discarded()) << "input: " << json(text).dump();
  if (!want.is_discarded()) {
    EXPECT_TRUE(Identical(got, want)) << "input: " << text;
  }
}

TEST(ReadJSON, AgreesWithTheGeneralReaderOnValuesAndRefusals) {
  const std::vector<std::string> cases = {
      // documents
      R"({"data":{"ids":["shot_1","shot_2"],"total":2},"summary":"2 shots match."})",
      R"([1, -1, 0, -0, 1.5, -2.5e3, 1E2, 1e-400, 18446744073709551615, 18446744073709551616,
          -9223372036854775808, -9223372036854775809, 123456789012345678901234567890])",
      R"({"a":1,"a":2,"b":[],"c":{},"d":null,"e":true,"f":false})",
      R"("\u00e9\ud83d\ude00\n\t\"\\\/\b\f\r\u0000")", "\xEF\xBB\xBF{\"bom\":1}", " \t\r\n[ ] \n",
      "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC\"", "0", "-0.0", "\"\"", "{\"\":\"\"}",
      // refusals
      "", " ", "[", "]", "{", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{1:2}", "01",
      "1.", ".5", "+1", "-", "1e", "1e+", "1e400", "-1e400", "tru", "nul", "[1] 2", "{} x", "\"abc",
      "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"a\tb\"",
      "\"\x80\"", "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"", "\"\xC3\"", "\xEF\xBB", "'a'", "[true false]", "NaN", "Infinity"};
  for (const auto& text : cases) ExpectAgrees(text);
}

TEST(ReadJSON, RefusesNestingPastTheLimitWithoutRecursing) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Read refuses to open a container once the stack already holds maxDepth of them. So 10000
  // levels pass under the default limit, 10001 fail, and nested(3) fails under a limit of 2. The
  // million-bracket input needs no recursion to be refused.
  EXPECT_FALSE(ReadJSON(nested(10000)).is_discarded());
  EXPECT_TRUE(ReadJSON(nested(10001)).is_discarded());
  EXPECT_TRUE(ReadJSON(std::string(1'000'000, '[')).is_discarded());
  EXPECT_TRUE(ReadJSON(nested(3), 2).is_discarded());
  EXPECT_FALSE(ReadJSON(nested(2), 2).is_discarded());
}

TEST(ReadJSON, NulOutsideAStringIsAnError) {
  // The explicit lengths keep the NUL. After the root closes, any further byte is refused; inside
  // a string, String rejects any byte below 0x20.
  EXPECT_TRUE(ReadJSON(std::string("{}\0garbage", 10)).is_discarded());
  EXPECT_TRUE(ReadJSON(std::string("\"a\0b\"", 5)).is_discarded());
}

// Small random edits of real replies must be read exactly as the general reader reads them.
TEST(ReadJSON, AgreesOnMutatedReplies) {
  const std::vector<std::string> seeds = {
      R"({"summary":"Shot 1.","data":{"id":"shot_01","number":1,"cast":["char_jane"],"x":-2.5e-3}})",
      R"({"error":{"code":"not_found","message":"No \"shot\" \u00e9.","retryable":false}})",
      "[\"\xE2\x82\xAC\", {\"k\": [null, true, 10, 1.0]}]"};
  // Structural characters, escape letters, digits and lone UTF-8 lead and continuation bytes, so
  // edits tend to produce inputs that are nearly valid or badly encoded.
  const std::string alphabet = "[]{}\",:\\u0123456789-+.eEtfn \x80\xBF\xC3\xE2\xF0\xED\xA0";
  // A fixed seed replays the same inputs on every run, so any failure reproduces.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    ExpectAgrees(text);
    // Stops at the first disagreement instead of reporting thousands of them.
    if (HasFailure()) return;
  }
}

// The memory a document takes is reckoned while it is built: past the limit the reader stops
// and says why; within it the document is the one ReadJSON makes. Tiny values cost the most.
TEST(ReadJSONWithin, StopsAtTheMemoryLimit) {
  // Each element costs 64 (object) + 48 (string "s") + 96 (member "id") + 16 (array slot) = 224
  // bytes. 10000 elements take about 2.24 MB, under 4 MiB but over the text's 110003 bytes × 15 =
  // 1650045.
  std::string tiny = "[";
  for (int i = 0; i < 10000; ++i) tiny += R"({"id":"s"},)";
  tiny += "1]";
  struct Case {
    std::string name;
    std::string text;
    size_t maxBytes;
    bool tooLarge;
  };
  const Case cases[] = {
      {"a small document", R"({"data":{"ids":["shot_1","shot_2"]}})", 4096, false},
      {"ten thousand tiny objects, room for them", tiny, 4 << 20, false},
      {"ten thousand tiny objects, fifteen times their text", tiny, tiny.size() * 15, true},
      {"a long string", "\"" + std::string(100000, 'x') + "\"", 64 << 10, true},
      {"not JSON at all", "{", 1 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool tooLarge = false;
    const json got = ReadJSONWithin(c.text, c.maxBytes, tooLarge);
    EXPECT_EQ(tooLarge, c.tooLarge);
    if (c.tooLarge) {
      EXPECT_TRUE(got.is_discarded());
    } else {
      const json want = ReadJSON(c.text);
      EXPECT_EQ(got.is_discarded(), want.is_discarded());
      if (!want.is_discarded()) {
        EXPECT_TRUE(Identical(got, want));
      }
    }
  }
}

}  // namespace
}  // namespace zorv
