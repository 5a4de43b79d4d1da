// Credential providers: what adds authentication headers to every request of a run, an API key or
// OAuth bearer tokens renewed before they expire; Resolve picks one. Thread-safe; errors are the
// sign-in values below, recognised with Is.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/err.h"
#include "base/result.h"
#include "shared/auth/credentials.h"
#include "shared/auth/token_endpoint.h"
#include "shared/config/config.h"

namespace zorv::shared::auth {

extern const Err kErrNotAuthenticated;
extern const Err kErrOtherBackend;
extern const Err kErrListenerFailed;
extern const Err kErrLoginTimeout;
extern const Err kErrLoginDeclined;

/// Header name to value.
using HeaderMap = std::map<std::string, std::string>;

class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string Describe() const = 0;
  /// The headers for the next request. May block on a token refresh (at most 30 seconds),
  /// which a cancellation of `ctx` lets finish and keep, unless `ctx` is abandoned: then it
  /// ends at once. kErrCancelled whenever `ctx` is cancelled by the time headers are ready.
  virtual Result<HeaderMap> Headers(const Context& ctx) = 0;
  virtual std::string Method() const = 0;
};

class ApiKeyProvider final : public Provider {
 public:
  ApiKeyProvider(std::string apiKey, std::string source);
  std::string Describe() const override;
  /// "x-api-key" with the key; never fails.
  Result<HeaderMap> Headers(const Context& ctx) override;
  std::string Method() const override;

 private:
  std::string apiKey_;
  std::string source_;
};

/// Seconds since 1970, UTC.
int64_t UnixNow();

using Refresher =
    std::function<Result<TokenResponse>(const Context&, std::string_view, const Config&)>;

/// What a bearer provider depends on besides its record; the defaults are the real ones.
struct BearerOptions {
  std::function<int64_t()> now = UnixNow;
  Refresher refresh = RefreshAccessToken;
  std::chrono::milliseconds refreshDeadline = std::chrono::seconds(30);
  /// When set, a renewal belongs to the sign-in, not to the request that needed it: it runs on
  /// a thread of its own and saves what it gets, whoever stops waiting for it, until it ends,
  /// `refreshDeadline` passes or `owner` is abandoned (a first cancellation of `owner` lets it
  /// finish and runs its note). For a server whose requests come and go while the process
  /// stays. Must outlive the provider.
  const Context* owner = nullptr;
};

class BearerProvider final : public Provider {
 public:
  BearerProvider(Config cfg, std::string source, Credentials creds, BearerOptions opts = {});
  std::string Describe() const override;
  /// Waits for a renewal of its own still under way.
  ~BearerProvider() override;
  BearerProvider(const BearerProvider&) = delete;
  BearerProvider& operator=(const BearerProvider&) = delete;
  /// "Authorization: Bearer <token>", refreshing first when the token is missing or expires
  /// within a minute. A failed refresh is kErrNotAuthenticated; concurrent callers wait for one
  /// refresh instead of starting their own. Without an owner, a refresh runs on past a
  /// cancellation of `ctx` (its tokens saved, kErrCancelled returned) and is cut short, as
  /// kErrCancelled, only when `ctx` is abandoned. With one (BearerOptions::owner), a
  /// cancellation of `ctx` returns kErrCancelled at once and the refresh goes on without it.
  Result<HeaderMap> Headers(const Context& ctx) override;
  std::string Method() const override;

 private:
  struct Renewal;

  bool IsStale() const;
  Err RefreshLocked(const Context& ctx);
  Result<TokenResponse> Renew(const Context& governs, const std::string& refreshToken);
  Err KeepLocked(Result<TokenResponse> resp, const Context& governs);
  bool AdoptSavedLocked();
  Result<HeaderMap> HeadersOwned(const Context& ctx);
  void RenewApart(const std::shared_ptr<Renewal>& r);

  Config cfg_;
  std::string source_;
  mutable std::mutex mu_;
  Credentials creds_;                 // guarded by mu_
  std::shared_ptr<Renewal> renewal_;  // guarded by mu_: the one under way, with an owner
  std::thread renewer_;               // guarded by mu_: runs it
  BearerOptions opts_;
};

/// Makes every bearer provider made from now on by NewBearerProvider, ProviderFor and Resolve
/// renew for the sign-in, governed by `owner` (see BearerOptions::owner). `owner` must live
/// until the process exits.
void RenewForTheSignIn(const Context& owner);
/// Waits until no renewal run for the sign-in is under way: each ends by itself, at its time
/// limit, or soon after its owner is abandoned.
void WaitForRenewals();

std::shared_ptr<Provider> NewAPIKeyProvider(std::string apiKey, std::string source);
std::shared_ptr<Provider> NewBearerProvider(Config cfg, Credentials creds, std::string source);

/// The absolute expiresAt for a lifetime of `expiresIn` seconds counted from `now`; 0 (no
/// expiry) when the lifetime is below one second.
int64_t ExpiryFrom(int64_t expiresIn, int64_t now = UnixNow());

/// A provider for a record that is not stored yet, without checking that it holds a token or
/// key. Fails only for an unknown method.
Result<std::shared_ptr<Provider>> ProviderFor(std::string_view source, const Config& cfg,
                                              const Credentials& creds);

/// The provider of this run: the environment's API key, else the credentials file.
/// kErrNotAuthenticated when there is no usable credential; a wrapped kErrOtherBackend when the
/// stored one belongs to another API.
Result<std::shared_ptr<Provider>> Resolve(const Config& cfg);

}  // namespace zorv::shared::auth
