// Browser sign-in: the authorization-code flow with PKCE (S256) through a one-shot listener on
// 127.0.0.1; returns a new record without saving it. Blocks until the browser comes back, the wait
// runs out or the context is cancelled; its errors are listed on BrowserLogin.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "shared/auth/credentials.h"
#include "shared/auth/token_endpoint.h"
#include "shared/config/config.h"

namespace zorv::shared::auth {

using CodeExchanger = std::function<Result<TokenResponse>(
    const Context&, std::string_view code, std::string_view verifier, std::string_view redirectURI,
    const Config&)>;

/// What a sign-in depends on besides the configuration; the defaults are the real ones.
struct BrowserLoginOptions {
  std::chrono::milliseconds wait = std::chrono::minutes(5);
  CodeExchanger exchange = ExchangeCode;
  /// The program the person ran to sign in ("zorv", "zorv-mcp"), named on the sign-in page so
  /// they can tell it is the one they just started; empty: none is named.
  std::string_view program;
};

/// Called once with the authorize URL, after the listener is ready and before the wait.
using OpenFunc = std::function<void(const std::string& url)>;

/// The sign-in through the browser; the listener's thread lives only inside the wait. Errors:
/// kErrListenerFailed (wrapped), kErrLoginTimeout, kErrLoginDeclined, kErrCancelled, the
/// callback's refusals and the token endpoint's errors.
Result<Credentials> BrowserLogin(const Context& ctx, const OpenFunc& open, const Config& cfg,
                                 const BrowserLoginOptions& opts = {});

// The PKCE pieces of the flow, which the sandbox's token endpoint checks with too.

/// `n` bytes of the cryptographic random source, base64url-encoded.
Result<std::string> RandomUrlSafe(std::size_t n);
/// The S256 challenge of a verifier; fails only when SHA-256 is unavailable.
Result<std::string> ChallengeFor(std::string_view verifier);
/// The web app's authorize page with the flow's query, names sorted. `program`, when not
/// empty, goes as `program`: display text only, which a service that has no use for it ignores
/// as it does any parameter it doesn't know.
std::string BuildAuthorizeUrl(std::string_view redirectURI, std::string_view challenge,
                              std::string_view state, std::string_view program, const Config& cfg);

}  // namespace zorv::shared::auth
