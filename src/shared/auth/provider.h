// Credential providers: what adds authentication headers to every request of a run, either an
// API key or OAuth bearer tokens renewed shortly before they expire; `Resolve` picks one.
// Providers are thread-safe (a bearer provider serialises its refreshes) and return the sign-in
// error values below, recognised by identity with Is.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
};

class BearerProvider final : public Provider {
 public:
  BearerProvider(Config cfg, std::string source, Credentials creds, BearerOptions opts = {});
  std::string Describe() const override;
  /// "Authorization: Bearer <token>", refreshing first when the token is missing or expires
  /// within a minute. A failed refresh is kErrNotAuthenticated; concurrent callers wait for one
  /// refresh instead of starting their own. A refresh runs on past a cancellation of `ctx`
  /// (its tokens saved, kErrCancelled returned) and is cut short, as kErrCancelled, only when
  /// `ctx` is abandoned.
  Result<HeaderMap> Headers(const Context& ctx) override;
  std::string Method() const override;

 private:
  bool IsStale() const;
  Err RefreshLocked(const Context& ctx);
  bool AdoptSavedLocked();

  Config cfg_;
  std::string source_;
  mutable std::mutex mu_;
  Credentials creds_;  // guarded by mu_
  BearerOptions opts_;
};

std::shared_ptr<Provider> NewAPIKeyProvider(std::string apiKey, std::string source);
std::shared_ptr<Provider> NewBearerProvider(Config cfg, Credentials creds, std::string source);

/// The absolute ExpiresAt for a lifetime of `expiresIn` seconds counted from `now`; 0 (no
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
