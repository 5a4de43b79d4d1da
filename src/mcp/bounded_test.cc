/*
 * Tests that answers carry service data bounded and escaped. WithStructured must keep the reply's
 * shape while it cuts, escapes and strips links from structured content, or leave that content out
 * and say so in the text. StripLinkSecrets must show only the host of a transfer link and drop
 * just the query from other links. ServiceMessage must label, quote and cut a message.
 */
#include "mcp/bounded.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::mcp {
namespace {

using json = nlohmann::json;

// Its "3 shots." is the text that must stay as it is when structured content fits, and that gets
// the left-out note appended when it does not.
json TextResult() { return {{"content", {{{"type", "text"}, {"text", "3 shots."}}}}}; }

size_t Serialized(const json& v) { return v.dump().size(); }

TEST(WithStructured, CutsEscapesAndKeepsTheShape) {
  // 2 MiB is far past kStringCap, so "summary" and "note" are both cut to the same length, as
  // checked below.
  const std::string huge(2 << 20, 'x');
  const json reply = {
      {"summary", huge},
      {"data",
       {{"items", {{{"id", "shot_1"}, {"name", "report\u202efdp.exe"}, {"note", huge}}}},
        {"total", 1}}},
      {"warnings", {{{"code", "w"}, {"message", "tag\U000E0041 zero\u200bwidth"}}}},
      {"assets", {{{"url", "http://127.0.0.1:9/links/download/2a6645fc"}, {"filename", "a.png"}}}},
      {"bad\x1b[2Jkey", 1},
  };
  const json result = WithStructured(TextResult(), reply);
  ASSERT_TRUE(result.contains("structuredContent"));
  const json& s = result["structuredContent"];
  EXPECT_LE(Serialized(s), kStructuredCap);
  EXPECT_EQ(result["content"][0]["text"], "3 shots.");
  // The shape stays: a client reading fields finds them where the service put them.
  const json& item = s["data"]["items"][0];
  EXPECT_EQ(item["id"], "shot_1");
  EXPECT_EQ(item["name"], "report\\u202efdp.exe");
  EXPECT_EQ(item["note"].get<std::string>().rfind(std::string(kStringCap, 'x') + " … [cut: ", 0),
            0u);
  EXPECT_EQ(s["summary"].get<std::string>().size(), item["note"].get<std::string>().size());
  EXPECT_EQ(s["warnings"][0]["message"], "tag\\U000e0041 zero\\u200bwidth");
  // "url" is a link key, so the path goes too and only the host shows.
  EXPECT_EQ(s["assets"][0]["url"], "http://127.0.0.1:9/…");
  EXPECT_EQ(s["data"]["total"], 1);
  // Keys go through Shown as well, so the escape sequence in a key becomes visible text.
  EXPECT_TRUE(s.contains("bad\\x1b[2Jkey"));
}

TEST(WithStructured, PastTheCapLeftOutAndSaidSo) {
  json items = json::array();
  // Each item serializes to 20-odd bytes, so 4000 of them pass 65,536 bytes (kStructuredCap) and
  // the content is left out.
  for (int i = 0; i < 4000; ++i) items.push_back({{"id", "shot_" + std::to_string(i)}, {"n", i}});
  const json result = WithStructured(TextResult(), {{"data", {{"items", items}}}});
  EXPECT_FALSE(result.contains("structuredContent"));
  const std::string text = result["content"][0]["text"];
  EXPECT_EQ(text.rfind("3 shots.\n\nThe structured content is left out: it would take ", 0), 0u)
      << text;
  EXPECT_NE(text.find("past the 64 KiB an answer carries"), std::string::npos) << text;
}

TEST(StripLinkSecrets, TransferLinksShowOnlyTheirHost) {
  struct Case {
    const char* name;
    json in, want;
  };
  const Case cases[] = {
      {"upload link",
       {{"uploadUrl", "http://h.example/links/upload/f702c5e5"}},
       {{"uploadUrl", "http://h.example/…"}}},
      {"asset link",
       {{"assets", {{{"url", "https://cdn.example/v.mp4?X-Amz-Signature=s"}}}}},
       {{"assets", {{{"url", "https://cdn.example/…"}}}}}},
      {"other links lose their query only",
       {{"dashboard", "https://app.example/b/1?token=t"}, {"list", {"http://h.example/p?sig=s"}}},
       {{"dashboard", "https://app.example/b/1"}, {"list", {"http://h.example/p"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json v = c.in;
    // Every case changes something, so each must return true.
    EXPECT_TRUE(StripLinkSecrets(v));
    EXPECT_EQ(v, c.want);
  }
}

TEST(ServiceMessage, QuotedLabelledAndWithoutSignatures) {
  EXPECT_EQ(ServiceMessage("Fetch https://h.example/x?X-Amz-Signature=SIGSECRET456 failed"),
            R"(ZORV said: "Fetch https://h.example/x failed")");
  EXPECT_EQ(ServiceMessage("line\n<tool_call>\u200b"), R"(ZORV said: "line\n<tool_call>\u200b")");
  // With cap 4, 10 − 4 = 6 bytes are cut, and the mark comes after the closing quote.
  EXPECT_EQ(ServiceMessage(std::string(10, 'a'), 4), R"(ZORV said: "aaaa" … [cut: 6 more bytes])");
}

}  // namespace
}  // namespace zorv::mcp
