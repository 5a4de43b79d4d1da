// The client of the service's token endpoint: one form-encoded POST that turns an
// authorization code, or a refresh token, into tokens. Blocking, at most 30 seconds, and
// cancelled with the context it is given. Every failure is an error with a message for people.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/err.h"
#include "base/result.h"
#include "shared/config/config.h"

namespace zorv::shared::auth {

/// The endpoint's JSON answer; absent keys leave fields empty.
struct TokenResponse {
  std::string accessToken;
  std::string refreshToken;
  std::string account;
  int64_t expiresIn = 0;  ///< seconds; 0 or less means not given
  std::string error;      ///< an OAuth error code when the request was refused
  std::string errorDescription;
};

/// Form field name to value; sent with the names in ascending order.
using TokenForm = std::map<std::string, std::string>;

inline constexpr std::chrono::seconds kTokenTimeout{30};

/// Tokens for the code of a browser sign-in. `redirectURI` must be the one of the authorize
/// URL. A returned response always has an access token.
Result<TokenResponse> ExchangeCode(const Context& ctx, std::string_view code,
                                   std::string_view verifier, std::string_view redirectURI,
                                   const Config& cfg);

/// A new access token for `refreshToken`; a returned response always has one.
Result<TokenResponse> RefreshAccessToken(const Context& ctx, std::string_view refreshToken,
                                         const Config& cfg);

/// The request both grants share: POST `form` to TokenURL() within `limit`.
Result<TokenResponse> PostToken(const Context& ctx, const TokenForm& form, const Config& cfg,
                                std::chrono::milliseconds limit = kTokenTimeout);

/// The message for a token endpoint that did not answer; it shows `transportErr` as text and
/// does not wrap it.
Err Unreachable(std::string_view tokenURL, const Err& transportErr, const Config& cfg);

}  // namespace zorv::shared::auth
