/*
 * Table-driven tests that pin the behaviour of the URL helpers: parsing and what it refuses,
 * origin comparison, loopback detection, redaction of single URLs and of links inside text, and
 * the query and path-segment encoders. Each test walks a constant array of cases, and SCOPED_TRACE
 * names the case that failed. The tests share no state, so they can run in any order.
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace zorv::url {
namespace {

TEST(UrlTest, Parse) {
  struct Case {
    std::string name, in;
    URL want;
  };
  const Case cases[] = {
      {"every part", "HTTPS://u:p@Api.Example:8443/v1/x?a=1&b#top",
       URL{.scheme = "https",
           .userinfo = "u:p",
           .host = "Api.Example",
           .port = "8443",
           .path = "/v1/x",
           .query = "a=1&b",
           .fragment = "top"}},
      {"host only", "http://localhost", URL{.scheme = "http", .host = "localhost"}},
      {"empty port means the default", "http://h:/p",
       URL{.scheme = "http", .host = "h", .path = "/p"}},
      {"query without a path", "https://h?x=/y",
       URL{.scheme = "https", .host = "h", .query = "x=/y"}},
      {"an @ in the path is not userinfo", "https://h/a@b",
       URL{.scheme = "https", .host = "h", .path = "/a@b"}},
      {"an @ after the fragment is not userinfo", "http://10.0.0.1#@localhost",
       URL{.scheme = "http", .host = "10.0.0.1", .fragment = "@localhost"}},
      {"IPv6", "http://[::1]:9112/",
       URL{.scheme = "http", .host = "::1", .port = "9112", .path = "/"}},
      {"IPv6 zone, percent-encoded", "http://[fe80::1%25eth0]/",
       URL{.scheme = "http", .host = "fe80::1%25eth0", .path = "/"}},
      {"international name", "https://\xc3\xa9t\xc3\xa9.example",
       URL{.scheme = "https", .host = "\xc3\xa9t\xc3\xa9.example"}},
      {"highest port", "http://h:65535", URL{.scheme = "http", .host = "h", .port = "65535"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Parse(c.in);
    // ASSERT returns from the whole test, so one failed parse skips the remaining cases. This
    // keeps the field reads below from running on a failed Result, and the printed message gives
    // Parse's own reason.
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->scheme, c.want.scheme);
    EXPECT_EQ(got->userinfo, c.want.userinfo);
    EXPECT_EQ(got->host, c.want.host);
    EXPECT_EQ(got->port, c.want.port);
    EXPECT_EQ(got->path, c.want.path);
    EXPECT_EQ(got->query, c.want.query);
    EXPECT_EQ(got->fragment, c.want.fragment);
  }
}

TEST(UrlTest, ParseRefuses) {
  struct Case {
    std::string name, in, why;
  };
  // The last two cases pin that the host is checked character by character as written. A
  // sub-delimiter is refused, and so is a percent escape, which is never decoded into a name.
  const Case cases[] = {
      {"no scheme", "localhost:9112", "no \"//\""},
      {"not a URL", "not a url", "space"},
      {"bad scheme", "1http://h", "scheme"},
      {"empty", "", "scheme"},
      {"no host", "http://", "no host"},
      {"empty authority", "http:///x", "no host"},
      {"only userinfo", "http://user@/", "no host"},
      {"space in the host", "https://exa mple.com", "space"},
      {"control character", "https://h/\x7f", "control"},
      {"port not a number", "http://127.0.0.1:abc", "port"},
      {"port too large", "http://localhost:65536", "port"},
      {"negative port", "http://h:-1", "port"},
      {"unclosed bracket", "http://[::1:9112", "never closed"},
      {"not IPv6 in brackets", "http://[1:2]/", "not an IPv6"},
      {"text after the bracket", "http://[::1]x/", "follows"},
      {"empty zone", "http://[fe80::1%25]/", "zone"},
      {"a second @", "http://localhost@evil.example@127.0.0.1/", "second"},
      {"sub-delimiter in the host", "https://a!b.example", "character"},
      {"percent in the host", "https://%6cocalhost/", "character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Parse(c.in);
    ASSERT_FALSE(got);
    // Only a fragment of the message is matched. Parse's error texts may be reworded as long as
    // each one keeps the word listed in its case, such as "port", "zone" or "second".
    EXPECT_NE(got.error().Message().find(c.why), std::string::npos) << got.error().Message();
  }
}

TEST(UrlTest, Origins) {
  struct Case {
    std::string a, b;
    bool want;
  };
  // These cases pin the normal forms OriginOf must reach. Host letter case is folded, and a
  // written port is compared as a number, so "080" equals the default 80. The IPv4 shorthands
  // 127.1 and 2130706433 equal 127.0.0.1. Expanded and compressed IPv6 zeros compare alike. A
  // "%25" zone equals a bare "%" zone, while different zone names stay apart.
  const Case cases[] = {
      {"http://A.example:80/x", "http://a.example/y", true},
      {"https://a.example/x", "https://a.example:443/", true},
      {"HTTPS://u:p@a.example/x?q#f", "https://a.example/", true},
      {"http://a.example:080/", "http://a.example/", true},
      {"http://127.1/", "http://127.0.0.1/", true},
      {"http://2130706433/", "http://127.0.0.1:80/", true},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", true},
      {"http://[fe80::1%25eth0]/", "http://[fe80::1%eth0]/", true},
      {"http://[fe80::1%25eth0]/", "http://[fe80::1%25eth1]/", false},
      {"http://a.example/", "https://a.example/", false},
      {"http://127.0.0.1:1/", "http://127.0.0.1:2/", false},
      {"http://a.example/", "http://b.example/", false},
      {"http://a.example/", "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(SameOrigin(c.a, c.b), c.want);
  }
  // ftp gets no default port in OriginOf, so a URL that writes none ends up with port 0.
  auto u = Parse("ftp://h.example/f");
  ASSERT_TRUE(u);
  EXPECT_EQ(OriginOf(*u), (Origin{.scheme = "ftp", .host = "h.example", .port = 0}));
}

TEST(UrlTest, LoopbackHosts) {
  struct Case {
    std::string host;
    bool want;
  };
  const Case cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"127.1", true},
      {"0x7f.0.0.1", true},
      {"0177.0.0.1", true},
      {"2130706433", true},
      {"::1", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[::1%25lo]", true},
      {"::1%lo", true},
      {"::ffff:127.0.0.1", true},
      {"[::FFFF:7f00:1]", true},
      {"localhost.evil.example", false},
      {"127.example.com", false},
      {"127.0.0.1.nip.io", false},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"0.0.0.0", false},
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"127.0.0.256", false},
      {"127.0.0.1.", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsLoopbackHost(c.host), c.want);
  }
}

TEST(UrlTest, Redacted) {
  // Userinfo, query and fragment go, while host, port and path stay. An @ inside the path is kept
  // because it is not userinfo. Text that does not parse still loses its query.
  const std::pair<std::string, std::string> cases[] = {
      {"https://h.example/a/b?X-Sig=s&e=1", "https://h.example/a/b"},
      {"https://user:pw@h.example:8443/p#frag", "https://h.example:8443/p"},
      {"http://127.0.0.1:9/put", "http://127.0.0.1:9/put"},
      {"https://h.example?sig=s", "https://h.example"},
      {"https://h.example/a@b/c", "https://h.example/a@b/c"},
      {"not a url?secret", "not a url"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Redact(in), want) << in;
}

TEST(UrlTest, TransferLinks) {
  // A link that stops at its host comes back unchanged. Anything after the host, even a bare
  // query, becomes "/…", so a secret in the path never shows.
  const std::pair<std::string, std::string> cases[] = {
      {"https://h.example/links/download/2a6645fc?X-Sig=s", "https://h.example/…"},
      {"http://user:pw@127.0.0.1:9/links/upload/f702c5e5", "http://127.0.0.1:9/…"},
      {"https://h.example", "https://h.example"},
      {"https://h.example?sig=s", "https://h.example/…"},
      {"not a link", "…"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactLink(in), want) << in;
  // These cases pin a whole-key match: "url" in either case, or a camel-case Url or URL ending,
  // counts. Keys that merely contain or start with "url" (curl, urls, urlPrefix) do not.
  for (const char* key : {"url", "URL", "uploadUrl", "downloadURL"}) EXPECT_TRUE(NamesLink(key));
  for (const char* key : {"", "u", "dashboard", "curl", "urls", "urlPrefix"}) {
    EXPECT_FALSE(NamesLink(key)) << key;
  }
}

// Reply bodies as the debug log prints them: every link loses what Redact takes away, the text
// around it stays as it was.
TEST(UrlTest, RedactedInText) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"a signed link in a JSON reply",
       R"({"data":{"u":"https://cdn.example/v/1.mp4?X-Amz-Signature=abc&X-Amz-Expires=60","n":1}})",
       R"({"data":{"u":"https://cdn.example/v/1.mp4","n":1}})"},
      // A transfer link may hold its secret in the path: under a link key only its host shows.
      {"a download link", R"({"assets":[{"url":"https://cdn.example/v/1.mp4?sig=abc"}]})",
       R"({"assets":[{"url":"https://cdn.example/…"}]})"},
      {"an upload link with its secret in the path",
       R"({"uploadUrl": "http://u:p@127.0.0.1:8080/links/upload/f702c5e5","n":1})",
       R"({"uploadUrl": "http://127.0.0.1:8080/…","n":1})"},
      {"a link key written with escaped slashes",
       R"({"downloadURL":"https:\/\/h.example\/d\/2a66"})",
       R"({"downloadURL":"https:\/\/h.example/…"})"},
      {"a link key's link with nothing after the host", R"({"url":"https://h.example"})",
       R"({"url":"https://h.example"})"},
      {"the same link under another key keeps its path",
       R"({"dashboard":"https://app.example/batches/b_1?t=1","curly":"https://h.example/x"})",
       R"({"dashboard":"https://app.example/batches/b_1","curly":"https://h.example/x"})"},
      {"two links, each cut at its own end",
       R"(["http://a.example/x?s=1","HTTPS://b.example/y#t=2"])",
       R"(["http://a.example/x","HTTPS://b.example/y"])"},
      {"a link written with escaped slashes", R"({"u":"https:\/\/cdn.example\/v?sig=abc"})",
       R"({"u":"https:\/\/cdn.example\/v"})"},
      {"an ampersand escaped the JSON way does not end the query",
       R"({"u":"https://cdn.example/v?a=1\u0026X-Amz-Signature=abc"})",
       R"({"u":"https://cdn.example/v"})"},
      {"user and password", "go to http://u:pw@h.example:8080/p?k=v now",
       "go to http://h.example:8080/p now"},
      {"an HTML page", "<a href=\"https://h.example/?t=s\">https://h.example/?t=s</a>",
       "<a href=\"https://h.example/\">https://h.example/</a>"},
      {"a link at the very end", "see https://h.example/p?sig=s", "see https://h.example/p"},
      {"text without links kept", "no link?here, http:/half and ftp://h/x?y",
       "no link?here, http:/half and ftp://h/x?y"},
      {"a scheme alone", "http://", "http://"},
      {"a link without a query kept", R"({"poll":"/v1/batches/b_1","u":"https://h.example/a"})",
       R"({"poll":"/v1/batches/b_1","u":"https://h.example/a"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RedactURLs(c.in), c.want);
  }
}

}  // namespace
TEST(Url, QueryEncoding) {
  struct Case {
    std::string name;
    std::map<std::string, std::vector<std::string>> query;
    std::string want;
  };
  // Names come out sorted, but each name's values keep their given order ("x y" before "1"). A
  // name with no values is dropped, while an empty value still writes "name=". A literal "+"
  // becomes %2B so it is not read back as a space.
  const Case cases[] = {
      {"names sorted, values repeated",
       {{"b", {"2"}}, {"a", {"x y", "1"}}, {"e", {}}},
       "a=x+y&a=1&b=2"},
      {"reserved characters escaped", {{"q", {"a/b?c=d&e+f"}}}, "q=a%2Fb%3Fc%3Dd%26e%2Bf"},
      {"unreserved kept", {{"k", {"Az09-_.~"}}}, "k=Az09-_.~"},
      {"UTF-8 byte by byte", {{"t", {"é"}}}, "t=%C3%A9"},
      {"names escaped too", {{"a b", {""}}}, "a+b="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeQuery(c.query), c.want);
  }
}

TEST(Url, PathSegments) {
  // Unlike QueryEscape, a space becomes %20 rather than "+", and "/" is escaped, so a path like
  // "../../../oauth/…" stays a single segment. "." and ".." on their own are escaped whole. Empty
  // input gives an empty segment.
  const std::pair<std::string, std::string> cases[] = {
      {"ast_01H8N4", "ast_01H8N4"},
      {"a.b-c~d", "a.b-c~d"},
      {"../../../oauth/cli/token?x=", "..%2F..%2F..%2Foauth%2Fcli%2Ftoken%3Fx%3D"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a b#c%d", "a%20b%23c%25d"},
      {"é", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PathSegment(in), want) << in;
}

}  // namespace zorv::url
