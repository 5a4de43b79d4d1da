#include "shared/auth/provider.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>

#include "base/json_text.h"
#include "shared/log/log.h"

namespace zorv::shared::auth {

const Err kErrNotAuthenticated =
    NewErr("Not authenticated with ZORV. Run `zorv-mcp login`, or set ZORV_API_KEY.");
const Err kErrOtherBackend = NewErr(
    "These ZORV credentials are for a different ZORV. Run `zorv-mcp login` to authenticate here.");
const Err kErrListenerFailed = NewErr("could not start the local login listener");
const Err kErrLoginTimeout =
    NewErr("Timed out waiting for browser approval. Run `zorv-mcp login` to try again.");
const Err kErrLoginDeclined =
    NewErr("Login was declined in the browser. Run `zorv-mcp login` to try again.");

namespace {

constexpr std::string_view kOAuth = "oauth";
constexpr std::string_view kAPIKey = "api_key";

// Runs `call` with a context of its own that is cancelled once `limit` has passed or `caller`
// is abandoned. A refresh may already have spent the old refresh token at the service, so a
// first cancellation lets it finish (telling the caller's owner, who may say how to stop at
// once); only giving up for good cuts it short.
Result<TokenResponse> WithDeadline(
    const Context& caller, std::chrono::milliseconds limit,
    const std::function<Result<TokenResponse>(const Context&)>& call) {
  Context deadline;
  Context finished;
  std::thread timer([&] {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    bool noted = false;
    for (;;) {
      if (finished.Done()) return;
      const auto now = Clock::now();
      if (caller.Abandoned() || now >= end) break;
      if (caller.Done() && !noted) {
        caller.Finishing();
        noted = true;
      }
      const auto slice = std::min<Clock::duration>(end - now, kWaitSlice);
      // Once cancelled, the caller's wake descriptor stays readable: past that, only its
      // abandonment is waited for.
      pollfd fds[3] = {{.fd = finished.WakeFd(), .events = POLLIN, .revents = 0},
                       {.fd = caller.AbandonFd(), .events = POLLIN, .revents = 0},
                       {.fd = caller.WakeFd(), .events = POLLIN, .revents = 0}};
      ::poll(fds, noted ? 2 : 3,
             static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    }
    deadline.Cancel();
  });
  struct Stop {
    Context& finished;
    std::thread& timer;
    ~Stop() {
      finished.Cancel();
      timer.join();
    }
  } stop{finished, timer};
  return call(deadline);
}

// Renewals run for the sign-in: their owner, and how many are under way in the process.
struct Apart {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;  // guarded by mu
  std::atomic<const Context*> owner{nullptr};
};

Apart& Renewals() {
  static Apart& apart = *new Apart;  // never destroyed: a renewal may end as the process exits
  return apart;
}

}  // namespace

// One renewal under way for the sign-in, shared by the thread that runs it and whoever waits.
struct BearerProvider::Renewal {
  Context ended;  // cancelled once `err` is set and the tokens are kept
  Err err;
};

void RenewForTheSignIn(const Context& owner) { Renewals().owner = &owner; }

void WaitForRenewals() {
  Apart& a = Renewals();
  std::unique_lock lock(a.mu);
  a.idle.wait(lock, [&] { return a.running == 0; });
}

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A lifetime too long to add to now (a token endpoint may say anything) is as good as forever.
int64_t ExpiryFrom(int64_t expiresIn, int64_t now) {
  if (expiresIn < 1) return 0;
  if (expiresIn > INT64_MAX - now) return INT64_MAX;
  return now + expiresIn;
}

ApiKeyProvider::ApiKeyProvider(std::string apiKey, std::string source)
    : apiKey_(std::move(apiKey)), source_(std::move(source)) {}

std::string ApiKeyProvider::Describe() const { return fmt::format("API key ({})", source_); }

Result<HeaderMap> ApiKeyProvider::Headers(const Context&) {
  return HeaderMap{{"x-api-key", apiKey_}};
}

std::string ApiKeyProvider::Method() const { return std::string(kAPIKey); }

BearerProvider::BearerProvider(Config cfg, std::string source, Credentials creds,
                               BearerOptions opts)
    : cfg_(std::move(cfg)),
      source_(std::move(source)),
      creds_(std::move(creds)),
      opts_(std::move(opts)) {}

BearerProvider::~BearerProvider() {
  std::thread renewer;
  {
    std::lock_guard lock(mu_);
    renewer = std::move(renewer_);
  }
  if (renewer.joinable()) renewer.join();
}

std::string BearerProvider::Describe() const {
  std::lock_guard lock(mu_);
  if (creds_.account.empty()) return fmt::format("browser sign-in ({})", source_);
  return fmt::format("browser sign-in as {} ({})", creds_.account, source_);
}

std::string BearerProvider::Method() const { return std::string(kOAuth); }

Result<HeaderMap> BearerProvider::Headers(const Context& ctx) {
  if (opts_.owner != nullptr) return HeadersOwned(ctx);
  std::lock_guard lock(mu_);
  if (IsStale()) {
    // Nothing is spent yet: a stopped command starts no refresh.
    if (ctx.Done()) return ctx.Error();
    if (Err e = RefreshLocked(ctx)) return e;
    // Stopped while the refresh finished: its tokens are kept, the request is not sent.
    if (ctx.Done()) return ctx.Error();
  }
  return HeaderMap{{"Authorization", "Bearer " + creds_.accessToken}};
}

// A token is renewed during its last minute rather than risk it expiring in flight.
bool BearerProvider::IsStale() const {
  if (creds_.accessToken.empty()) return true;
  if (creds_.expiresAt == 0) return false;
  return creds_.expiresAt <= opts_.now() + 60;
}

// The caller waits for the renewal only while it wants to; the renewal itself is the sign-in's.
// The service may have spent the old refresh token as soon as the request reached it, so
// giving the renewal up with the call that started it could sign the person out for good.
Result<HeaderMap> BearerProvider::HeadersOwned(const Context& ctx) {
  std::shared_ptr<Renewal> r;
  {
    std::lock_guard lock(mu_);
    if (!IsStale()) return HeaderMap{{"Authorization", "Bearer " + creds_.accessToken}};
    // Nothing is spent yet: a stopped call starts no renewal.
    if (ctx.Done()) return ctx.Error();
    if (!renewal_) {
      if (creds_.refreshToken.empty()) return kErrNotAuthenticated;
      renewal_ = std::make_shared<Renewal>();
      RenewApart(renewal_);
    }
    r = renewal_;
  }
  while (!r->ended.Done() && !ctx.Done()) {
    pollfd fds[2] = {{.fd = r->ended.WakeFd(), .events = POLLIN, .revents = 0},
                     {.fd = ctx.WakeFd(), .events = POLLIN, .revents = 0}};
    ::poll(fds, 2, static_cast<int>(kWaitSlice.count()));
    ctx.Waiting();
  }
  if (!r->ended.Done()) return ctx.Error();
  std::lock_guard lock(mu_);
  if (r->err) return r->err;
  if (ctx.Done()) return ctx.Error();
  return HeaderMap{{"Authorization", "Bearer " + creds_.accessToken}};
}

// Starts `r` on a thread of its own. Called with mu_ held.
void BearerProvider::RenewApart(const std::shared_ptr<Renewal>& r) {
  Apart& a = Renewals();
  {
    std::lock_guard lock(a.mu);
    ++a.running;
  }
  // The one before has ended: it cleared renewal_ before its last step.
  if (renewer_.joinable()) renewer_.join();
  renewer_ = std::thread([this, r, refreshToken = creds_.refreshToken, &a] {
    auto resp = Renew(*opts_.owner, refreshToken);
    {
      std::lock_guard lock(mu_);
      r->err = KeepLocked(std::move(resp), *opts_.owner);
      renewal_.reset();
    }
    r->ended.Cancel();
    std::lock_guard lock(a.mu);
    if (--a.running == 0) a.idle.notify_all();
  });
}

Err BearerProvider::RefreshLocked(const Context& ctx) {
  if (creds_.refreshToken.empty()) return kErrNotAuthenticated;
  return KeepLocked(Renew(ctx, creds_.refreshToken), ctx);
}

// Trades `refreshToken` for new tokens within the renewal's own limit; see WithDeadline for
// what a cancellation of `governs` does.
Result<TokenResponse> BearerProvider::Renew(const Context& governs,
                                            const std::string& refreshToken) {
  log::Debug("access token is stale; refreshing");
  return WithDeadline(governs, opts_.refreshDeadline, [&](const Context& bounded) {
    return opts_.refresh(bounded, refreshToken, cfg_);
  });
}

// Keeps and saves the tokens a renewal brought, or says why there are none.
Err BearerProvider::KeepLocked(Result<TokenResponse> resp, const Context& governs) {
  // Cut short on purpose: the user's answer, not a lost sign-in. Tokens that did arrive are
  // kept below all the same, since the old refresh token is spent.
  if (!resp && governs.Abandoned()) return governs.Error();
  if (!resp) {
    // The reason only helps someone debugging; to the user this is simply "not signed in".
    log::Debug("refresh failed: {}", resp.error().Message());
    // The other process may still be writing what it got: look a few times over half a second.
    for (int look = 0; look < 5; ++look) {
      if (AdoptSavedLocked()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return kErrNotAuthenticated;
  }
  creds_.accessToken = resp->accessToken;
  creds_.expiresAt = ExpiryFrom(resp->expiresIn, opts_.now());
  if (!resp->refreshToken.empty()) creds_.refreshToken = resp->refreshToken;
  if (!resp->account.empty()) creds_.account = resp->account;
  if (Err e = WriteCredentials(cfg_, creds_)) {
    log::Warn("Refreshed the ZORV token but could not save it to {}: {}", cfg_.credentialsPath,
              e.Message());
  }
  return {};
}

// Refresh tokens are good for one use. When another zorv renewed the same sign-in a moment
// earlier, ours was spent and the renewed tokens are in the credentials file: take them
// rather than report a sign-in that is in fact still there.
bool BearerProvider::AdoptSavedLocked() {
  auto saved = ReadCredentials(cfg_);
  if (!saved || saved->method != kOAuth || saved->refreshToken == creds_.refreshToken) {
    return false;
  }
  if (!saved->apiUrl.empty() && !creds_.apiUrl.empty() && saved->apiUrl != creds_.apiUrl) {
    return false;
  }
  const Credentials before = creds_;
  creds_ = std::move(*saved);
  if (IsStale()) {
    creds_ = before;
    return false;
  }
  log::Debug("using the tokens another process renewed");
  return true;
}

std::shared_ptr<Provider> NewAPIKeyProvider(std::string apiKey, std::string source) {
  return std::make_shared<ApiKeyProvider>(std::move(apiKey), std::move(source));
}

std::shared_ptr<Provider> NewBearerProvider(Config cfg, Credentials creds, std::string source) {
  return std::make_shared<BearerProvider>(std::move(cfg), std::move(source), std::move(creds),
                                          BearerOptions{.owner = Renewals().owner.load()});
}

Result<std::shared_ptr<Provider>> ProviderFor(std::string_view source, const Config& cfg,
                                              const Credentials& creds) {
  if (creds.method == kOAuth) return NewBearerProvider(cfg, creds, std::string(source));
  if (creds.method == kAPIKey) return NewAPIKeyProvider(creds.apiKey, std::string(source));
  return NewErr(fmt::format("unknown credential method {}", Quote(creds.method)));
}

Result<std::shared_ptr<Provider>> Resolve(const Config& cfg) {
  if (!cfg.envApiKey.empty()) return NewAPIKeyProvider(cfg.envApiKey, "env ZORV_API_KEY");
  const auto creds = ReadCredentials(cfg);
  if (!creds) return kErrNotAuthenticated;
  if (!creds->apiUrl.empty() && creds->apiUrl != cfg.apiUrl) {
    return Wrap(kErrOtherBackend,
                fmt::format("{}\n\nThe stored credentials are for {}, but you are in {} mode ({}).",
                            kErrOtherBackend.Message(), ShownURL(creds->apiUrl), cfg.mode,
                            ShownURL(cfg.apiUrl)));
  }
  if (creds->method == kOAuth && (!creds->accessToken.empty() || !creds->refreshToken.empty())) {
    return NewBearerProvider(cfg, *creds, cfg.credentialsPath);
  }
  if (creds->method == kAPIKey && !creds->apiKey.empty()) {
    return NewAPIKeyProvider(creds->apiKey, cfg.credentialsPath);
  }
  return kErrNotAuthenticated;
}

}  // namespace zorv::shared::auth
