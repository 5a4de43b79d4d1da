/*
 * Tests the browser sign-in from its parts up. First come the PKCE helpers and the authorize URL,
 * then the callback handler and the one-shot result slot. AwaitCallback is then run against a real
 * loopback listener, with a raw-socket client acting as the browser on a second thread while the
 * test thread waits. BrowserLogin is last, run end to end with a stubbed code exchange. Each
 * AwaitTest fixture hands its listener to exactly one wait.
 */
#include "shared/auth/oauth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "shared/auth/loopback_listener.h"
#include "shared/auth/provider.h"

namespace zorv::shared::auth {
namespace {

using std::chrono::milliseconds;

// A fixed state that every callback sent in this file carries; the handler compares it as whole
// text.
constexpr std::string_view kState = "c3RhdGUtc3RhdGUtc3RhdGU";

// A connected socket to 127.0.0.1:port, or -1.
int Dial(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A refused connection is how ClosesTheListenerOnReturn sees that the listener is gone; the
  // socket is closed before -1 is returned.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` as it is and returns the whole answer ("" when nothing answered).
std::string SendRaw(int port, std::string_view request) {
  const int fd = Dial(port);
  if (fd < 0) return "";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  // Reads until the peer closes, so this depends on the listener closing each connection after its
  // answer.
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Sends one GET request for `target` and returns the whole answer ("" when nothing answered).
std::string Fetch(int port, std::string_view target) {
  return SendRaw(port, "GET " + std::string(target) +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n");
}

// Everything before the first CRLF; an empty answer gives an empty line, and an answer without
// CRLF comes back whole.
std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The query of a URL as name to value, percent-decoded.
std::map<std::string, std::string> QueryOf(const std::string& url) {
  std::map<std::string, std::string> out;
  // With no '?', find gives npos and npos + 1 wraps to 0, so the whole text is read as the query.
  std::string q = url.substr(url.find('?') + 1);
  size_t start = 0;
  // Looping while start <= size makes a trailing '&' give one last empty pair instead of being
  // skipped.
  while (start <= q.size()) {
    size_t amp = q.find('&', start);
    std::string pair = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // A pair without '=' has eq at npos, so eq + 1 is 0 and the name and the value both become the
    // whole pair.
    size_t eq = pair.find('=');
    std::string v = pair.substr(eq + 1), dec;
    for (size_t i = 0; i < v.size(); ++i) {
      // Each %XX is read as two hex digits and each '+' as a space, so a%2Bb+c decodes to "a+b c".
      if (v[i] == '%') {
        dec.push_back(static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        dec.push_back(v[i] == '+' ? ' ' : v[i]);
      }
    }
    out[pair.substr(0, eq)] = dec;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

Config TestConfig() {
  Config cfg;
  cfg.mode = "local";
  cfg.apiUrl = "http://127.0.0.1:9112";
  cfg.appUrl = "http://127.0.0.1:9111";
  return cfg;
}

TEST(PkceTest, ChallengeOfKnownVerifier) {
  // A fixed verifier and its known S256 challenge: the SHA-256 of the text, base64url without
  // padding.
  auto got = ChallengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, RandomSecretsHaveTheirLengthsAndDiffer) {
  // Base64url without padding turns n bytes into ceil(4n/3) characters: 128/3 rounds up to 43 and
  // 64/3 to 22, the verifier and state sizes BrowserLogin uses.
  for (auto [bytes, chars] : {std::pair{32, 43}, std::pair{16, 22}}) {
    SCOPED_TRACE(bytes);
    auto a = RandomUrlSafe(bytes), b = RandomUrlSafe(bytes);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), static_cast<size_t>(chars));
    EXPECT_NE(*a, *b);
    // Only the URL-safe alphabet may appear, so no '+', no '/' and no '=' padding.
    EXPECT_EQ(
        a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
  }
}

TEST(AuthorizeURLTest, SortedQueryWithEncodedRedirect) {
  struct Case {
    const char* name;
    std::string_view program;
    std::string want;
  };
  // The expected URL is split where program sorts in, so each case can put it there or leave it
  // out.
  const std::string head =
      "http://127.0.0.1:9111/oauth/cli/authorize?client_id=zorv-mcp&code_challenge=CHAL&"
      "code_challenge_method=S256&";
  // The redirect URI is percent-encoded, ':' as %3A and '/' as %2F, so it stays one query value.
  const std::string tail =
      "redirect_uri=http%3A%2F%2F127.0.0.1%3A5173%2Fcallback&response_type=code&scope=mcp&"
      "state=ST";
  const Case cases[] = {
      {"no program named", "", head + tail},
      {"the program that asked, in its sorted place", "zorv-mcp",
       head + "program=zorv-mcp&" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        BuildAuthorizeUrl("http://127.0.0.1:5173/callback", "CHAL", "ST", c.program, TestConfig()),
        c.want);
  }
}

TEST(StateTest, ComparesWholeTexts) {
  struct Case {
    std::string name, got, want;
    bool same;
  };
  // Equality covers the whole text: a shared prefix, an extra byte or an empty value against a set
  // one all fail, and two empty values match.
  const Case cases[] = {
      {"equal", "abc", "abc", true},           {"last byte differs", "abd", "abc", false},
      {"prefix", "ab", "abc", false},          {"longer", "abcd", "abc", false},
      {"empty against set", "", "abc", false}, {"both empty", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameState(c.got, c.want), c.same);
  }
}

TEST(WritePageTest, FillsTheTemplate) {
  // The title goes into both <title>, after the product name, and <h1>; the message goes into the
  // paragraph.
  PageReply p = WritePage(400, "Login failed", "Try again.");
  EXPECT_EQ(p.status, 400);
  EXPECT_EQ(p.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(p.body,
            "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>ZORV — Login failed"
            "</title></head>\n<body style=\"font-family:system-ui,sans-serif;text-align:center;"
            "padding:4rem 1rem\">\n<h1 style=\"font-weight:600\">Login failed</h1>\n"
            "<p style=\"color:#555\">Try again.</p>\n</body></html>\n");
}

TEST(CallbackTest, AnswersAndPosts) {
  const std::string mismatch =
      "login response did not match the request (state mismatch). Run `zorv-mcp login` again.";
  const std::string noCode =
      "ZORV did not return an authorization code. Run `zorv-mcp login` to try again.";
  struct Case {
    std::string name, target;
    int status;
    std::string title;  // "" for the plain 404
    bool posts;
    std::string code;    // when a code is posted
    std::string errMsg;  // when an error is posted
  };
  const std::string s = "&state=" + std::string(kState);
  // The rows show the order of checks. State comes first, so a wrong, missing or one-byte-short
  // state is a 400 even for a decline. An error parameter beats a code. When state is repeated,
  // only the first one counts. An empty code counts as none.
  const Case cases[] = {
      {"code", "/callback?code=abc" + s, 200, "Approved", true, "abc", ""},
      {"escaped code", "/callback?code=a%2Bb+c" + s, 200, "Approved", true, "a+b c", ""},
      {"declined", "/callback?error=access_denied" + s, 200, "Login declined", true, "",
       kErrLoginDeclined.Message()},
      {"other error", "/callback?error=server_error" + s, 200, "Login declined", true, "",
       "ZORV refused the login (server_error). Run `zorv-mcp login` to try again"},
      {"error wins over code", "/callback?code=abc&error=access_denied" + s, 200, "Login declined",
       true, "", kErrLoginDeclined.Message()},
      {"wrong state", "/callback?code=abc&state=other", 400, "Login failed", true, "", mismatch},
      {"wrong state beats decline", "/callback?error=access_denied&state=x", 400, "Login failed",
       true, "", mismatch},
      {"no state", "/callback?code=abc", 400, "Login failed", true, "", mismatch},
      {"state one byte short", "/callback?code=abc&state=" + std::string(kState.substr(1)), 400,
       "Login failed", true, "", mismatch},
      {"first state counts", "/callback?code=abc" + s + "&state=other", 200, "Approved", true,
       "abc", ""},
      {"no code", "/callback?" + s.substr(1), 400, "Login failed", true, "", noCode},
      {"empty code", "/callback?code=" + s, 400, "Login failed", true, "", noCode},
      {"icon", "/favicon.ico", 404, "", false, "", ""},
      {"trailing slash", "/callback/?code=abc" + s, 404, "", false, "", ""},
      {"root", "/", 404, "", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackAnswer a = HandleCallback(c.target, kState);
    EXPECT_EQ(a.page.status, c.status);
    // Any path other than exactly /callback, trailing slash included, gets the plain-text 404 and
    // posts nothing.
    if (c.title.empty()) {
      EXPECT_EQ(a.page.body, "404 page not found");
    } else {
      EXPECT_NE(a.page.body.find("<h1 style=\"font-weight:600\">" + c.title + "</h1>"),
                std::string::npos);
    }
    ASSERT_EQ(a.post.has_value(), c.posts);
    if (!c.posts) continue;
    EXPECT_EQ(a.post->code, c.code);
    EXPECT_EQ(a.post->err.Message(), c.errMsg);
  }
  // A decline must be the kErrLoginDeclined error itself as Is sees it, not just an error with the
  // same message.
  EXPECT_TRUE(
      Is(HandleCallback("/callback?error=access_denied" + s, kState).post->err, kErrLoginDeclined));
}

// On an empty slot, WaitFor returns nothing once its wait ends. Post answers true only the first
// time, and every later post, error or not, is dropped.
TEST(ResultSlotTest, FirstResultWins) {
  ResultSlot slot;
  EXPECT_FALSE(slot.WaitFor(milliseconds(1)));
  EXPECT_TRUE(slot.Post({"first", {}}));
  EXPECT_FALSE(slot.Post({"", kErrLoginDeclined}));
  EXPECT_FALSE(slot.Post({"third", {}}));
  // A zero wait still returns a result that was already posted.
  auto got = slot.WaitFor(milliseconds(0));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, "first");
  EXPECT_FALSE(got->err);
}

TEST(ResultSlotTest, WakesTheWaiter) {
  ResultSlot slot;
  std::thread poster([&] {
    // The sleep makes the waiter block first, so the test checks a real wake-up; 5 s only bounds a
    // failure.
    std::this_thread::sleep_for(milliseconds(20));
    slot.Post({"late", {}});
  });
  auto got = slot.WaitFor(milliseconds(5000));
  poster.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, "late");
}

class AwaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = LoopbackListener::Listen();
    ASSERT_TRUE(l) << l.error().Message();
    // The port is read before the listener is moved into the optional, because Port is called on
    // the Listen result.
    port_ = l->Port();
    listener_.emplace(std::move(*l));
  }
  Result<std::string> Await(milliseconds wait = milliseconds(10'000)) {
    // Moves the listener out, so each test can call Await only once.
    return AwaitCallback(ctx_, std::move(*listener_), kState, wait);
  }
  std::string Callback(std::string_view query) {
    // Appends the fixture's state so the request passes the state check and only the given query
    // is being tested.
    return "/callback?" + std::string(query) + "&state=" + std::string(kState);
  }

  Context ctx_;
  int port_ = 0;
  std::optional<LoopbackListener> listener_;
};

TEST_F(AwaitTest, ListensOnAPortOfItsOwn) {
  auto other = LoopbackListener::Listen();
  ASSERT_TRUE(other);
  EXPECT_GT(port_, 0);
  // Two live listeners get different ports.
  EXPECT_NE(other->Port(), port_);
}

TEST_F(AwaitTest, ReturnsTheCodeAndServesThePage) {
  std::string page;
  // The fake browser fetches while the test thread waits; the join comes after Await so page is
  // complete before it is read.
  std::thread browser([&] { page = Fetch(port_, Callback("code=c0de")); });
  auto code = Await();
  browser.join();
  ASSERT_TRUE(code) << code.error().Message();
  EXPECT_EQ(*code, "c0de");
  EXPECT_EQ(StatusLine(page), "HTTP/1.1 200 OK");
  // Header names are lowercase; no-store and no-referrer keep the page and its code-bearing URL
  // out of caches and Referer headers.
  for (const char* header : {"content-type: text/html; charset=utf-8\r\n",
                             "cache-control: no-store\r\n", "referrer-policy: no-referrer\r\n"}) {
    EXPECT_NE(page.find(header), std::string::npos) << header;
  }
  EXPECT_NE(page.find("You can close this tab and return to your terminal."), std::string::npos);
}

TEST_F(AwaitTest, ClosesTheListenerOnReturn) {
  std::thread browser([&] { Fetch(port_, Callback("code=x")); });
  ASSERT_TRUE(Await());
  browser.join();
  // Once Await returns the port refuses connections, so the listener did not outlive the wait.
  EXPECT_EQ(Dial(port_), -1);
}

TEST_F(AwaitTest, StrayRequestsDoNotEndTheWait) {
  std::string icon, slash;
  // The requests go in order on one thread: the icon and the trailing-slash callback each get a
  // 404, and only the real callback ends the wait, with "yes" rather than "no".
  std::thread browser([&] {
    icon = Fetch(port_, "/favicon.ico");
    slash = Fetch(port_, "/callback/?code=no&state=" + std::string(kState));
    Fetch(port_, Callback("code=yes"));
  });
  auto code = Await();
  browser.join();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, "yes");
  EXPECT_EQ(StatusLine(icon), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(StatusLine(slash), "HTTP/1.1 404 Not Found");
  // The 404 body is plain text after the blank line that ends the head.
  EXPECT_EQ(icon.substr(icon.find("\r\n\r\n") + 4), "404 page not found");
}

TEST_F(AwaitTest, AnIdleConnectionDoesNotHoldUpTheCallback) {
  const int idle = Dial(port_);  // a browser's speculative connection that never sends
  ASSERT_GE(idle, 0);
  std::thread browser([&] { Fetch(port_, Callback("code=through")); });
  const auto started = std::chrono::steady_clock::now();
  auto code = Await();
  browser.join();
  ::close(idle);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, "through");
  // The time bound fails a listener that stalls on the silent socket instead of reading the
  // callback.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(AwaitTest, RequestsThatAreNotACallbackDoNotEndTheWait) {
  // A content-length of 18 is the size of "404 page not found"; the HEAD answer carries that
  // header but ends at the blank line with no body.
  const std::string notFoundHead =
      "HTTP/1.1 404 Not Found\r\ncontent-type: text/plain; charset=utf-8\r\n"
      "content-length: 18\r\nconnection: close\r\n\r\n";
  struct Case {
    std::string name, request;
    std::string want;  // the whole answer, or its status line; "" when closed unanswered
  };
  const std::string port = std::to_string(port_);
  // Each bad or foreign request gets its own answer and leaves the wait running. A missing target
  // or non-HTTP bytes give 400, while bare LF line ends and an absolute target are still parsed. A
  // head over kMaxRequestHead is closed unanswered even though it carries a callback, as the final
  // code "last" shows. The explicit length 9 keeps the bytes after the embedded zero.
  const Case cases[] = {
      {"no target", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"not http", std::string("\x16\x03\x01\x02\x00\r\n\r\n", 9), "HTTP/1.1 400 Bad Request"},
      {"bare newlines", "GET /favicon.ico HTTP/1.0\n\n", "HTTP/1.1 404 Not Found"},
      {"head has no body", "HEAD /favicon.ico HTTP/1.1\r\n\r\n", notFoundHead},
      {"absolute target", "GET http://127.0.0.1:" + port + "/x HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found"},
      {"head over the limit",
       "GET " + Callback("code=big") +
           " HTTP/1.1\r\nX-Big: " + std::string(2 * kMaxRequestHead, 'a') + "\r\n\r\n",
       ""},
  };
  std::vector<std::string> got;
  std::thread browser([&] {
    // Sent one after another with the good callback last, so got holds one answer per case, in
    // order.
    for (const auto& c : cases) got.push_back(SendRaw(port_, c.request));
    Fetch(port_, Callback("code=last"));
  });
  auto code = Await();
  browser.join();
  ASSERT_TRUE(code) << code.error().Message();
  EXPECT_EQ(*code, "last");
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A want that contains CRLF is a whole answer, compared exactly; otherwise only the status
    // line is compared, and "" means the connection closed with nothing sent.
    if (cases[i].want.find("\r\n") != std::string::npos) {
      EXPECT_EQ(got[i], cases[i].want);
    } else {
      EXPECT_EQ(StatusLine(got[i]), cases[i].want);
    }
  }
}

TEST_F(AwaitTest, DeclineIsTheDeclinedError) {
  // access_denied ends the wait with kErrLoginDeclined instead of a code.
  std::thread browser([&] { Fetch(port_, Callback("error=access_denied")); });
  auto code = Await();
  browser.join();
  ASSERT_FALSE(code);
  EXPECT_TRUE(Is(code.error(), kErrLoginDeclined));
}

TEST_F(AwaitTest, TimesOutAfterTheWait) {
  const auto started = std::chrono::steady_clock::now();
  // With no browser at all, the 150 ms wait ends in kErrLoginTimeout.
  auto code = Await(milliseconds(150));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(code);
  EXPECT_TRUE(Is(code.error(), kErrLoginTimeout));
  EXPECT_GE(took, milliseconds(140));  // the clock the wait uses may round a little
  EXPECT_LT(took, milliseconds(3000));
}

TEST_F(AwaitTest, CancellationEndsTheWait) {
  std::thread interrupt([&] {
    // Cancelling the context from another thread after 50 ms ends the 10 s wait early with
    // kErrCancelled.
    std::this_thread::sleep_for(milliseconds(50));
    ctx_.Cancel();
  });
  auto code = Await();
  interrupt.join();
  ASSERT_FALSE(code);
  EXPECT_TRUE(Is(code.error(), kErrCancelled));
}

TEST(BrowserLoginTest, ExchangesTheCodeWithTheVerifierOfTheChallenge) {
  Context ctx;
  const Config cfg = TestConfig();
  std::map<std::string, std::string> asked;
  std::thread browser;
  int opened = 0;
  BrowserLoginOptions opts;
  std::string gotVerifier, gotRedirect;
  // Only the exchange is stubbed: it accepts only the code the fake browser sends and records the
  // verifier and redirect it was given.
  opts.exchange = [&](const Context&, std::string_view code, std::string_view verifier,
                      std::string_view redirectURI, const Config&) -> Result<TokenResponse> {
    if (code != "the-code") return NewErr("unexpected code " + std::string(code));
    gotVerifier = verifier;
    gotRedirect = redirectURI;
    TokenResponse tr;
    tr.accessToken = "at";
    tr.refreshToken = "rt";
    tr.account = "Ana";
    tr.expiresIn = 3600;
    return tr;
  };
  const int64_t before = UnixNow();
  auto creds = BrowserLogin(
      ctx,
      [&](const std::string& url) {
        ++opened;
        // rfind at position 0 is a prefix check: client_id, first in sorted order, comes right
        // after the '?'.
        EXPECT_EQ(url.rfind(cfg.AuthorizeURL() + "?client_id=zorv-mcp&", 0), 0u) << url;
        asked = QueryOf(url);
        browser = std::thread([redirect = asked["redirect_uri"], state = asked["state"]] {
          Fetch(std::stoi(redirect.substr(redirect.rfind(':') + 1)),
                "/callback?code=the-code&state=" + state);
        });
      },
      cfg, opts);
  // Joined after BrowserLogin returns, because the fetch finishes only once the listener has
  // answered.
  browser.join();
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(asked["code_challenge_method"], "S256");
  EXPECT_EQ(asked["response_type"], "code");
  EXPECT_EQ(asked["scope"], "mcp");
  EXPECT_EQ(asked["state"].size(), 22u);
  EXPECT_EQ(gotVerifier.size(), 43u);
  // Recomputing the challenge from the verifier the exchange received proves the verifier belongs
  // to the challenge that was sent.
  EXPECT_EQ(*ChallengeFor(gotVerifier), asked["code_challenge"]);
  EXPECT_EQ(gotRedirect, asked["redirect_uri"]);
  EXPECT_EQ(gotRedirect.rfind("http://127.0.0.1:", 0), 0u);
  // 9 is the length of "/callback".
  EXPECT_EQ(gotRedirect.substr(gotRedirect.size() - 9), "/callback");

  EXPECT_EQ(creds->method, "oauth");
  EXPECT_EQ(creds->accessToken, "at");
  EXPECT_EQ(creds->refreshToken, "rt");
  EXPECT_EQ(creds->account, "Ana");
  EXPECT_EQ(creds->apiUrl, cfg.apiUrl);
  // Bounds the expiry by the clock before and after the call, each plus the 3600 s lifetime.
  EXPECT_GE(creds->expiresAt, before + 3600);
  EXPECT_LE(creds->expiresAt, UnixNow() + 3600);
  // BrowserLogin fills in no API key and no save time.
  EXPECT_TRUE(creds->apiKey.empty());
  EXPECT_TRUE(creds->savedAt.empty());
}

TEST(BrowserLoginTest, EachRunHasItsOwnPortVerifierAndState) {
  std::vector<std::map<std::string, std::string>> runs;
  for (int i = 0; i < 2; ++i) {
    Context ctx;
    BrowserLoginOptions opts;
    // A 1 ms wait with no browser makes each run time out quickly, after open has already captured
    // its URL.
    opts.wait = milliseconds(1);
    auto got = BrowserLogin(
        ctx, [&](const std::string& url) { runs.push_back(QueryOf(url)); }, TestConfig(), opts);
    EXPECT_TRUE(Is(got.error(), kErrLoginTimeout));
  }
  ASSERT_EQ(runs.size(), 2u);
  // Each run gets a fresh listener and fresh secrets: the port in redirect_uri, the challenge and
  // the state all differ.
  for (const char* key : {"redirect_uri", "code_challenge", "state"}) {
    EXPECT_NE(runs[0][key], runs[1][key]) << key;
  }
}

TEST(BrowserLoginTest, ExchangeErrorIsReturnedUnchanged) {
  Context ctx;
  const Err refused = NewErr("ZORV rejected the login: invalid_grant");
  BrowserLoginOptions opts;
  // The stub refuses every code, and the result must still be that same error as Is sees it.
  opts.exchange = [&](const Context&, std::string_view, std::string_view, std::string_view,
                      const Config&) -> Result<TokenResponse> { return refused; };
  std::thread browser;
  auto creds = BrowserLogin(
      ctx,
      [&](const std::string& url) {
        auto q = QueryOf(url);
        // q is copied into the thread, since the local map ends when the open callback returns.
        browser = std::thread([q] {
          const std::string& r = q.at("redirect_uri");
          Fetch(std::stoi(r.substr(r.rfind(':') + 1)), "/callback?code=c&state=" + q.at("state"));
        });
      },
      TestConfig(), opts);
  browser.join();
  ASSERT_FALSE(creds);
  EXPECT_TRUE(Is(creds.error(), refused));
}

}  // namespace
}  // namespace zorv::shared::auth
