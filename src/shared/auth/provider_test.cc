/*
 * Tests how Resolve picks a run's credential, what ProviderFor and ExpiryFrom return, and how
 * BearerProvider renews OAuth tokens. Each bearer test injects a clock and a refresher through
 * BearerOptions and points Config at a temporary directory, so the credentials file a renewal
 * writes can be read back and checked. Cancellation tests drive Contexts from a second thread at
 * chosen moments: a kAtSecond context lets the first Cancel finish the work and run its
 * OnFinishing note, and only the second abandons it. Tests with an owner call WaitForRenewals
 * before reading the file, because the owned renewal saves on its own thread.
 */
#include "shared/auth/provider.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <optional>
#include <thread>

#include "shared/log/log.h"
#include "support/testutil.h"

namespace zorv::shared::auth {
namespace {

using testing::ReadFile;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFile;

// Fixed clock for every test that injects `now`, so expiries are plain sums: a one-hour lifetime
// gives kNow + 3600.
constexpr int64_t kNow = 1'700'000'000;

// Every test gets its own credentials file inside its own temporary directory; apiUrl is what a
// stored record's apiUrl is compared with.
Config ConfigAt(const TempDir& dir) {
  Config cfg;
  cfg.mode = "local";
  cfg.apiUrl = "http://localhost:9112";
  cfg.appUrl = "http://localhost:9111";
  cfg.configDir = dir.Path();
  cfg.credentialsPath = dir / "credentials.json";
  return cfg;
}

// Table test: the environment key wins before the file is even parsed, and otherwise the stored
// record's method must have the secret it needs.
TEST(ResolveTest, PicksTheCredential) {
  struct Case {
    std::string name;
    std::string envKey;
    std::optional<std::string> file;
    Err wantErr;
    std::string wantMethod;
    HeaderMap wantHeaders;
  };
  // A `{}` wantErr marks success; an empty wantHeaders skips Headers, as for the
  // refresh-token-only case, which would otherwise have Resolve's provider call the default
  // RefreshAccessToken.
  const Case cases[] = {
      {"environment key first, damaged file unread",
       "zk_env",
       "{",
       {},
       "api_key",
       {{"x-api-key", "zk_env"}}},
      {"environment key over a stored sign-in",
       "zk_env",
       R"({"method":"oauth","accessToken":"at"})",
       {},
       "api_key",
       {{"x-api-key", "zk_env"}}},
      {"no file", "", std::nullopt, kErrNotAuthenticated, "", {}},
      {"stored key",
       "",
       R"({"method":"api_key","apiKey":"zk_1"})",
       {},
       "api_key",
       {{"x-api-key", "zk_1"}}},
      {"stored key for this API",
       "",
       R"({"method":"api_key","apiKey":"k","apiUrl":"http://localhost:9112"})",
       {},
       "api_key",
       {{"x-api-key", "k"}}},
      {"stored access token",
       "",
       R"({"method":"oauth","accessToken":"at"})",
       {},
       "oauth",
       {{"Authorization", "Bearer at"}}},
      {"refresh token alone is enough",
       "",
       R"({"method":"oauth","refreshToken":"rt"})",
       {},
       "oauth",
       {}},
      {"oauth without tokens",
       "",
       R"({"method":"oauth","apiKey":"k"})",
       kErrNotAuthenticated,
       "",
       {}},
      {"api_key without a key",
       "",
       R"({"method":"api_key","accessToken":"at"})",
       kErrNotAuthenticated,
       "",
       {}},
      {"unknown method", "", R"({"method":"password","apiKey":"k"})", kErrNotAuthenticated, "", {}},
      {"damaged file", "", "[]", kErrNotAuthenticated, "", {}},
      {"another API",
       "",
       R"({"method":"api_key","apiKey":"k","apiUrl":"https://api.example.com"})",
       kErrOtherBackend,
       "",
       {}},
      {"same API with a trailing slash",
       "",
       R"({"method":"api_key","apiKey":"k","apiUrl":"http://localhost:9112/"})",
       kErrOtherBackend,
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    Config cfg = ConfigAt(tmp);
    cfg.envApiKey = c.envKey;
    // A nullopt file leaves no credentials file at all, giving the "no file" case.
    if (c.file) WriteFile(cfg.credentialsPath, *c.file);
    // Captured so that a successful resolution can be shown to print no warnings.
    StderrCapture cap;
    auto got = Resolve(cfg);
    const std::string warnings = cap.Take();
    // A default Err is false, so only cases that name an error take this branch.
    if (c.wantErr) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(Is(got.error(), c.wantErr)) << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(warnings, "");
    EXPECT_EQ((*got)->Method(), c.wantMethod);
    // The header check is skipped only in cases whose Headers call would need a refresh.
    if (c.wantHeaders.empty()) continue;
    auto headers = (*got)->Headers(Context());
    ASSERT_TRUE(headers) << headers.error().Message();
    EXPECT_EQ(*headers, c.wantHeaders);
  }
}

// The apiUrl is compared exactly, so the stored "/"-suffixed URL counts as another backend, and
// the message quotes both URLs and the mode.
TEST(ResolveTest, OtherBackendExplainsBoth) {
  TempDir tmp;
  const Config cfg = ConfigAt(tmp);
  const std::string file =
      R"({"method":"oauth","accessToken":"at","apiUrl":"http://localhost:9112/"})";
  WriteFile(cfg.credentialsPath, file);
  auto got = Resolve(cfg);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "These ZORV credentials are for a different ZORV. Run `zorv-mcp login` to "
            "authenticate here.\n\nThe stored credentials are for http://localhost:9112/, but you "
            "are in local mode (http://localhost:9112).");
  // Resolve only reports a mismatch; the file is left byte for byte as written.
  EXPECT_EQ(ReadFile(cfg.credentialsPath), file);
}

// ProviderFor checks only the method string, by exact and case-sensitive match, and quotes it,
// even when empty, in its error.
TEST(ProviderForTest, BuildsWithoutCheckingTheSecret) {
  struct Case {
    std::string name, method, wantMethod, wantErr;
  };
  const Case cases[] = {
      {"oauth without tokens", "oauth", "oauth", ""},
      {"api_key without a key", "api_key", "api_key", ""},
      {"unknown", "password", "", "unknown credential method \"password\""},
      {"empty", "", "", "unknown credential method \"\""},
      {"case matters", "OAuth", "", "unknown credential method \"OAuth\""},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record holds nothing but a method, so success shows no token or key is required.
    auto got = ProviderFor("login", ConfigAt(tmp), Credentials{.method = c.method});
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.wantErr);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ((*got)->Method(), c.wantMethod);
  }
}

// Lifetimes below one second mean no expiry; a sum past INT64_MAX is held at INT64_MAX, while
// "just fits" lands on it exactly: (INT64_MAX - kNow) + kNow.
TEST(ExpiryFromTest, CountsFromNow) {
  struct Case {
    std::string name;
    int64_t in, want;
  };
  const Case cases[] = {
      {"zero means no expiry", 0, 0},
      {"negative means no expiry", -30, 0},
      {"one second", 1, kNow + 1},
      {"an hour", 3600, kNow + 3600},
      {"past the end of time", INT64_MAX, INT64_MAX},
      {"just fits", INT64_MAX - kNow, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpiryFrom(c.in, kNow), c.want);
  }
}

// An empty refresh token or account means the answer carries none, and the provider then keeps the
// stored one.
TokenResponse Tokens(std::string access, int64_t expiresIn, std::string refresh = "",
                     std::string account = "") {
  TokenResponse r;
  r.accessToken = std::move(access);
  r.refreshToken = std::move(refresh);
  r.account = std::move(account);
  r.expiresIn = expiresIn;
  return r;
}

// A token endpoint stand-in that counts its calls and answers as told.
struct FakeRefresh {
  // Atomic because several threads may call the refresher at once.
  std::atomic<int> calls{0};
  // Tests swap in an Err to make every refresh fail.
  Result<TokenResponse> answer = Tokens("fresh", 3600);
  // Keeps the refresh busy long enough for concurrent callers to overlap it.
  std::chrono::milliseconds delay{0};

  Refresher Fn() {
    return [this](const Context&, std::string_view refreshToken, const Config&) {
      ++calls;
      std::this_thread::sleep_for(delay);
      // Fails when no refresh token is passed, so a renewal made without the stored token cannot
      // yield "fresh".
      if (refreshToken.empty()) return Result<TokenResponse>(NewErr("no refresh token sent"));
      return answer;
    };
  }
};

// Each test gets a fresh directory, clock, refresher and context; TearDown resets logging because
// one test turns debug output on.
class BearerTest : public ::testing::Test {
 protected:
  void TearDown() override { log::Configure(""); }

  // No owner is set, so each refresh belongs to the request that needed it.
  std::shared_ptr<BearerProvider> Provider(Credentials creds) {
    return std::make_shared<BearerProvider>(
        ConfigAt(tmp_), "test", std::move(creds),
        BearerOptions{.now = [this] { return now_.load(); }, .refresh = fake_.Fn()});
  }

  TempDir tmp_;
  // Atomic so a test can move the clock between calls while the provider reads it through the
  // lambda.
  std::atomic<int64_t> now_{kNow};
  FakeRefresh fake_;
  Context ctx_;
};

// A token is stale when missing or when at most 60 seconds remain: kNow + 60 refreshes, kNow + 61
// does not, and expiresAt 0 never expires.
TEST_F(BearerTest, RefreshesDuringTheLastMinute) {
  struct Case {
    std::string name;
    std::string accessToken;
    int64_t expiresAt;
    bool wantRefresh;
  };
  const Case cases[] = {
      {"no access token", "", 0, true},
      {"no expiry given", "old", 0, false},
      {"expired", "old", kNow - 10, true},
      {"59 seconds left", "old", kNow + 59, true},
      {"60 seconds left", "old", kNow + 60, true},
      {"61 seconds left", "old", kNow + 61, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.calls = 0;
    auto p = Provider({.method = "oauth",
                       .accessToken = c.accessToken,
                       .refreshToken = "rt",
                       .expiresAt = c.expiresAt});
    auto headers = p->Headers(ctx_);
    ASSERT_TRUE(headers) << headers.error().Message();
    EXPECT_EQ(fake_.calls, c.wantRefresh ? 1 : 0);
    EXPECT_EQ(headers->at("Authorization"), c.wantRefresh ? "Bearer fresh" : "Bearer old");
    // The bearer provider sends the Authorization header and nothing else.
    EXPECT_EQ(headers->size(), 1u);
  }
}

// With expiresAt = kNow, the first call renews and the second reuses the fresh token without
// another endpoint call.
TEST_F(BearerTest, RefreshIsSavedAndUsedUntilItGoesStale) {
  fake_.answer = Tokens("fresh", 3600);
  auto p = Provider({.method = "oauth",
                     .accessToken = "old",
                     .refreshToken = "rt",
                     .expiresAt = kNow,
                     .apiUrl = "http://localhost:9112",
                     .account = "Mira"});
  ASSERT_TRUE(p->Headers(ctx_));
  ASSERT_TRUE(p->Headers(ctx_));
  EXPECT_EQ(fake_.calls, 1);

  auto saved = ReadCredentials(ConfigAt(tmp_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->accessToken, "fresh");
  // ExpiryFrom(3600, kNow): the lifetime is turned into an absolute time before saving.
  EXPECT_EQ(saved->expiresAt, kNow + 3600);
  EXPECT_EQ(saved->refreshToken, "rt") << "kept when the answer has none";
  EXPECT_EQ(saved->account, "Mira") << "kept when the answer has none";
  EXPECT_EQ(saved->apiUrl, "http://localhost:9112");

  // kNow + 3540 leaves exactly 60 seconds, which is stale again, so a second refresh happens.
  now_ = kNow + 3600 - 60;
  ASSERT_TRUE(p->Headers(ctx_));
  EXPECT_EQ(fake_.calls, 2);
}

// An answer that carries a refresh token and account replaces the stored ones.
TEST_F(BearerTest, RefreshTakesNewRefreshTokenAndAccount) {
  fake_.answer = Tokens("fresh", 60, "rt2", "Ana");
  auto p = Provider({.method = "oauth", .refreshToken = "rt", .account = "Mira"});
  ASSERT_TRUE(p->Headers(ctx_));
  auto saved = ReadCredentials(ConfigAt(tmp_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->refreshToken, "rt2");
  EXPECT_EQ(saved->account, "Ana");
}

// expiresIn 0 is saved as expiresAt 0, so even ten years later the token is not renewed.
TEST_F(BearerTest, TokenWithoutLifetimeIsNeverRefreshedAgain) {
  fake_.answer = Tokens("fresh", 0);
  auto p = Provider({.method = "oauth", .refreshToken = "rt"});
  ASSERT_TRUE(p->Headers(ctx_));
  now_ = kNow + 10 * 365 * 86400;
  auto headers = p->Headers(ctx_);
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->at("Authorization"), "Bearer fresh");
  EXPECT_EQ(fake_.calls, 1);
  auto saved = ReadCredentials(ConfigAt(tmp_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->expiresAt, 0);
}

// The caller sees only kErrNotAuthenticated; the endpoint's reason goes to the debug log, nothing
// is written, and no failure is cached.
TEST_F(BearerTest, FailedRefreshIsNotAuthenticatedAndChangesNothing) {
  const Err cause = NewErr("cannot reach ZORV at somewhere");
  fake_.answer = cause;
  // Debug level makes the two expected log lines appear; TearDown resets it.
  log::Configure("debug");
  auto p = Provider(
      {.method = "oauth", .accessToken = "old", .refreshToken = "rt", .expiresAt = kNow + 5});
  StderrCapture cap;
  auto got = p->Headers(ctx_);
  const std::string log = cap.Take();
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrNotAuthenticated));
  EXPECT_FALSE(Is(got.error(), cause)) << "the reason is for the debug log only";
  EXPECT_NE(log.find(" DEBUG access token is stale; refreshing\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" DEBUG refresh failed: cannot reach ZORV at somewhere\n"), std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "credentials.json"));

  ASSERT_FALSE(p->Headers(ctx_));
  EXPECT_EQ(fake_.calls, 2) << "a failed refresh is tried again on the next request";
}

// Another process renewed the same sign-in first, spending our refresh token: what it saved is
// used. What it saved is ignored when it is the same spent token, stale, or for another ZORV.
TEST_F(BearerTest, FailedRefreshTakesTokensAnotherProcessSaved) {
  // After a failed refresh the provider reads the file, and takes the saved record only if its
  // refresh token differs, it is not stale and its apiUrl does not clash.
  struct Case {
    std::string name;
    Credentials saved;
    bool adopted;
  };
  const Case cases[] = {
      {"renewed elsewhere",
       {.method = "oauth",
        .accessToken = "theirs",
        .refreshToken = "rt2",
        .expiresAt = kNow + 3600},
       true},
      {"the same spent token",
       {.method = "oauth", .accessToken = "old", .refreshToken = "rt", .expiresAt = kNow + 3600},
       false},
      {"stale as well",
       {.method = "oauth", .accessToken = "theirs", .refreshToken = "rt2", .expiresAt = kNow},
       false},
      {"another ZORV",
       {.method = "oauth",
        .accessToken = "theirs",
        .refreshToken = "rt2",
        .expiresAt = kNow + 3600,
        .apiUrl = "https://elsewhere.example"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.answer = NewErr("invalid_grant");
    // WriteCredentials returns a false Err on success; each case overwrites the same file before
    // making its provider.
    ASSERT_FALSE(WriteCredentials(ConfigAt(tmp_), c.saved));
    auto p = Provider({.method = "oauth",
                       .accessToken = "old",
                       .refreshToken = "rt",
                       .expiresAt = kNow,
                       .apiUrl = "https://zorv.example"});
    auto got = p->Headers(ctx_);
    if (c.adopted) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->at("Authorization"), "Bearer theirs");
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(Is(got.error(), kErrNotAuthenticated));
    }
  }
}

// Without a refresh token the endpoint is never called, and the stale record is reported as not
// authenticated.
TEST_F(BearerTest, StaleWithoutRefreshTokenDoesNotCallTheEndpoint) {
  auto p = Provider({.method = "oauth", .accessToken = "old", .expiresAt = kNow});
  auto got = p->Headers(ctx_);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrNotAuthenticated));
  EXPECT_EQ(fake_.calls, 0);
}

// A directory at the credentials path makes the save's rename fail; the warning names the path,
// and the renewed token is still sent.
TEST_F(BearerTest, UnsavedRefreshWarnsAndIsStillUsed) {
  const std::string path = tmp_ / "credentials.json";
  std::filesystem::create_directory(path);
  auto p = Provider({.method = "oauth", .refreshToken = "rt"});
  StderrCapture cap;
  auto got = p->Headers(ctx_);
  const std::string log = cap.Take();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->at("Authorization"), "Bearer fresh");
  EXPECT_NE(
      log.find(" WARN Refreshed the ZORV token but could not save it to " + path + ": rename "),
      std::string::npos)
      << log;
}

// Eight threads find the same stale token while the 50 ms refresh is running, and all must get its
// result from one endpoint call.
TEST_F(BearerTest, ConcurrentStaleRequestsShareOneRefresh) {
  fake_.delay = std::chrono::milliseconds(50);
  auto p =
      Provider({.method = "oauth", .accessToken = "old", .refreshToken = "rt", .expiresAt = kNow});
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after every join.
  std::vector<std::string> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto h = p->Headers(ctx_);
      seen[i] = h ? h->at("Authorization") : h.error().Message();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(fake_.calls, 1);
  for (const auto& s : seen) EXPECT_EQ(s, "Bearer fresh");
}

// Stands in for a token request that hangs until its context gives up.
Result<TokenResponse> HangUntilCancelled(const Context& ctx) {
  for (int i = 0; i < 2000 && !ctx.Done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Result<TokenResponse>(ctx.Done() ? kErrCancelled : NewErr("not cancelled"));
}

// A 50 ms refreshDeadline cuts the hanging refresh short; since the caller's context was not
// cancelled, the result is kErrNotAuthenticated, not kErrCancelled.
TEST_F(BearerTest, RefreshHasADeadlineOfItsOwn) {
  // Starts true, so the check passes only if the refresher ran and saw a live context.
  bool cancelledAtStart = true;
  auto p = std::make_shared<BearerProvider>(
      ConfigAt(tmp_), "test", Credentials{.method = "oauth", .refreshToken = "rt"},
      BearerOptions{.now = [] { return kNow; },
                    .refresh =
                        [&](const Context& ctx, std::string_view, const Config&) {
                          cancelledAtStart = ctx.Done();
                          return HangUntilCancelled(ctx);
                        },
                    .refreshDeadline = std::chrono::milliseconds(50)});
  const auto start = std::chrono::steady_clock::now();
  auto got = p->Headers(ctx_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(cancelledAtStart);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrNotAuthenticated));
}

// On a context that stops at the first cancellation (a tool call of zorv-mcp), a cancellation
// during a refresh ends it at once and stays a cancellation: not a lost sign-in.
TEST_F(BearerTest, InterruptedRefreshIsCancelled) {
  // ctx_ stops at its first cancellation, so the Cancel after 50 ms ends the refresh well before
  // the default 30-second deadline.
  auto p = std::make_shared<BearerProvider>(
      ConfigAt(tmp_), "test", Credentials{.method = "oauth", .refreshToken = "rt"},
      BearerOptions{.now = [] { return kNow; },
                    .refresh = [](const Context& ctx, std::string_view,
                                  const Config&) { return HangUntilCancelled(ctx); }});
  std::jthread interrupt([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctx_.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = p->Headers(ctx_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "the 30-second refresh limit ran out instead";
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrCancelled)) << got.error().Message();
  EXPECT_FALSE(Is(got.error(), kErrNotAuthenticated));
}

// A refresh that has started may have spent the old refresh token at the service. On a context
// that stops at the second cancellation, the first lets it finish: its tokens are saved, the
// owner's note runs once, and the request is still not sent (kErrCancelled).
TEST_F(BearerTest, FirstInterruptLetsTheRefreshFinishAndKeepsIt) {
  // The refresher answers only after the OnFinishing note has run, so its tokens arrive after the
  // cancellation was noticed and must still be saved.
  Context ctx(Context::Stops::kAtSecond);
  std::atomic<int> notes{0};
  ctx.OnFinishing([&] { ++notes; });
  std::atomic<bool> started{false};
  auto p = std::make_shared<BearerProvider>(
      ConfigAt(tmp_), "test", Credentials{.method = "oauth", .refreshToken = "rt"},
      BearerOptions{.now = [] { return kNow; },
                    .refresh =
                        [&](const Context& bounded, std::string_view, const Config&) {
                          started = true;
                          // Answers once the interrupt has been noticed, unless cut short.
                          while (notes == 0 && !bounded.Done()) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          }
                          if (bounded.Done()) return Result<TokenResponse>(kErrCancelled);
                          return Result<TokenResponse>(Tokens("fresh", 3600, "rt2"));
                        }});
  // Waits until the refresh has begun, so the cancellation falls during it rather than before it.
  std::jthread interrupt([&] {
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.Cancel();
  });
  auto got = p->Headers(ctx);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrCancelled)) << got.error().Message();
  EXPECT_EQ(notes, 1);
  auto saved = ReadCredentials(ConfigAt(tmp_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->accessToken, "fresh");
  EXPECT_EQ(saved->refreshToken, "rt2");
}

// The second cancellation gives the refresh up at once; nothing is saved.
TEST_F(BearerTest, SecondInterruptAbandonsTheRefresh) {
  // The second Cancel ends the hanging refresh at once, so no tokens reach the file.
  Context ctx(Context::Stops::kAtSecond);
  std::atomic<int> notes{0};
  ctx.OnFinishing([&] { ++notes; });
  std::atomic<bool> started{false};
  auto p = std::make_shared<BearerProvider>(
      ConfigAt(tmp_), "test", Credentials{.method = "oauth", .refreshToken = "rt"},
      BearerOptions{.now = [] { return kNow; },
                    .refresh =
                        [&](const Context& bounded, std::string_view, const Config&) {
                          started = true;
                          return HangUntilCancelled(bounded);
                        }});
  std::jthread interrupt([&] {
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.Cancel();
    while (notes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = p->Headers(ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "the 30-second refresh limit ran out instead";
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrCancelled)) << got.error().Message();
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "credentials.json"));
}

// Nothing is spent before a refresh starts: a command already stopped does not start one.
TEST_F(BearerTest, NoRefreshOnceStopped) {
  // Even a first cancellation of a kAtSecond context, made before the call, keeps the refresh from
  // starting: zero endpoint calls.
  Context ctx(Context::Stops::kAtSecond);
  ctx.Cancel();
  auto p =
      Provider({.method = "oauth", .accessToken = "old", .refreshToken = "rt", .expiresAt = kNow});
  auto got = p->Headers(ctx);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrCancelled));
  EXPECT_EQ(fake_.calls, 0);
}

// A token endpoint that holds its answer until released, for renewals run for the sign-in.
struct HeldRefresh {
  // Counts calls; `started` can be awaited with atomic wait, and `release` lets the test decide
  // when the answer comes.
  std::atomic<int> calls{0};
  std::atomic<bool> started{false};
  Context release;

  Refresher Fn() {
    return [this](const Context& bounded, std::string_view, const Config&) {
      ++calls;
      started = true;
      started.notify_all();
      // Returns when the test releases or the renewal's own context ends; the 100 ms poll timeout
      // bounds each wait even if neither wake descriptor fires.
      while (!release.Done() && !bounded.Done()) {
        pollfd fds[2] = {{.fd = release.WakeFd(), .events = POLLIN, .revents = 0},
                         {.fd = bounded.WakeFd(), .events = POLLIN, .revents = 0}};
        ::poll(fds, 2, 100);
      }
      // Without a release the answer is kErrCancelled, so a renewal given up saves nothing.
      if (!release.Done()) return Result<TokenResponse>(kErrCancelled);
      return Result<TokenResponse>(Tokens("fresh", 3600, "rt2", "Owned Studio"));
    };
  }
};

// With an owner, the renewal is the sign-in's: the call that started it leaves at once when
// cancelled, another call waiting for it gets its tokens, and they are saved all the same.
TEST_F(BearerTest, OwnedRenewalOutlivesTheCallThatStartedIt) {
  // The first call is cancelled once the renewal has started and returns while the endpoint is
  // still held, a second call then waits on the same renewal, and a later call reuses its saved
  // tokens.
  Context owner(Context::Stops::kAtSecond);
  HeldRefresh held;
  auto p = std::make_shared<BearerProvider>(
      ConfigAt(tmp_), "test",
      Credentials{.method = "oauth", .accessToken = "old", .refreshToken = "rt", .expiresAt = kNow},
      BearerOptions{.now = [] { return kNow; }, .refresh = held.Fn(), .owner = &owner});
  Context first;
  std::jthread cancel([&] {
    held.started.wait(false);
    first.Cancel();
  });
  auto got = p->Headers(first);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), kErrCancelled)) << got.error().Message();
  // The release has not happened yet, so a return here proves the first call did not wait for the
  // answer.
  EXPECT_FALSE(held.release.Done()) << "the call waited for the renewal";

  std::string second;
  std::jthread waiter([&] {
    Context ctx;
    auto h = p->Headers(ctx);
    second = h ? h->at("Authorization") : h.error().Message();
  });
  held.release.Cancel();
  waiter.join();
  // The owned renewal saves on its own thread; this wait comes before the file is read.
  WaitForRenewals();

  EXPECT_EQ(second, "Bearer fresh");
  EXPECT_EQ(held.calls, 1);
  auto saved = ReadCredentials(ConfigAt(tmp_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->accessToken, "fresh");
  EXPECT_EQ(saved->refreshToken, "rt2");
  EXPECT_EQ(saved->account, "Owned Studio");
  Context later;
  auto next = p->Headers(later);
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_EQ(next->at("Authorization"), "Bearer fresh");
  EXPECT_EQ(held.calls, 1);
}

// The owner's first cancellation lets the renewal finish (its note runs once) and
// WaitForRenewals waits for the save; a second gives the renewal up and saves nothing.
TEST_F(BearerTest, OwnerStopsTheRenewalOnlyAtItsSecondCancellation) {
  // Once: the note runs, the release then lets the renewal finish and save. Twice: the owner's
  // second Cancel abandons it and the file never appears.
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "cancelled twice" : "cancelled once");
    TempDir tmp;
    Context owner(Context::Stops::kAtSecond);
    std::atomic<int> notes{0};
    owner.OnFinishing([&] {
      ++notes;
      notes.notify_all();
    });
    HeldRefresh held;
    auto p = std::make_shared<BearerProvider>(
        ConfigAt(tmp), "test", Credentials{.method = "oauth", .refreshToken = "rt"},
        BearerOptions{.now = [] { return kNow; }, .refresh = held.Fn(), .owner = &owner});
    Context call;
    std::jthread stop([&] {
      held.started.wait(false);
      owner.Cancel();
      // Cancelling the call makes Headers return kErrCancelled at once in both runs.
      call.Cancel();
      // Waiting for the note ensures the renewal has seen the first cancellation before the test
      // releases or cancels again.
      notes.wait(0);
      if (twice) {
        owner.Cancel();
      } else {
        held.release.Cancel();
      }
    });
    auto got = p->Headers(call);
    ASSERT_FALSE(got);
    EXPECT_TRUE(Is(got.error(), kErrCancelled)) << got.error().Message();
    stop.join();
    WaitForRenewals();
    EXPECT_EQ(notes, 1);
    auto saved = ReadCredentials(ConfigAt(tmp));
    EXPECT_EQ(saved.has_value(), !twice);
    if (saved) {
      EXPECT_EQ(saved->refreshToken, "rt2");
    }
  }
}

}  // namespace
}  // namespace zorv::shared::auth
