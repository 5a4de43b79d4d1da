/*
 * Signs a person in through the browser. A loopback listener gives the redirect URI, and fresh
 * random secrets give the PKCE verifier and the state. The browser is then sent to the authorize
 * page, and the code that comes back is traded for tokens. BrowserLogin runs those steps in that
 * order, and the helpers above it can also be called on their own.
 */
#include "shared/auth/oauth.h"

#include <fmt/format.h>

#include <map>
#include <vector>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/http.h"
#include "base/url.h"
#include "shared/auth/loopback_listener.h"
#include "shared/auth/provider.h"

namespace zorv::shared::auth {
namespace {

// The client id is the sibling tool's name; both tools sign in as it.
constexpr std::string_view kClientID = "zorv-mcp";

}  // namespace

// Base64url without padding: 32 bytes give 43 characters and 16 bytes give 22.
Result<std::string> RandomUrlSafe(std::size_t n) {
  std::vector<uint8_t> raw(n);
  if (Err e = RandomBytes(raw)) return e;
  return Base64URL(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

Result<std::string> ChallengeFor(std::string_view verifier) {
  Sha256 h;
  if (h.Error()) return h.Error();
  h.Update(verifier);
  return Base64URL(h.Final());
}

std::string BuildAuthorizeUrl(std::string_view redirectURI, std::string_view challenge,
                              std::string_view state, std::string_view program, const Config& cfg) {
  // std::map keeps the names sorted, so an added program falls between code_challenge_method and
  // redirect_uri.
  std::map<std::string, std::vector<std::string>> query = {
      {"client_id", {std::string(kClientID)}},
      {"code_challenge", {std::string(challenge)}},
      {"code_challenge_method", {"S256"}},
      {"redirect_uri", {std::string(redirectURI)}},
      {"response_type", {"code"}},
      {"scope", {"mcp"}},
      {"state", {std::string(state)}},
  };
  if (!program.empty()) query["program"] = {std::string(program)};
  return cfg.AuthorizeURL() + "?" + url::EncodeQuery(query);
}

Result<Credentials> BrowserLogin(const Context& ctx, const OpenFunc& open, const Config& cfg,
                                 const BrowserLoginOptions& opts) {
  // The listener comes first because its port is part of the redirect URI, and the exchange must
  // send that URI again exactly.
  auto listener = LoopbackListener::Listen();
  if (!listener) return listener.error();
  const std::string redirectURI = fmt::format("http://127.0.0.1:{}/callback", listener->Port());

  auto verifier = RandomUrlSafe(32);
  if (!verifier) {
    return Wrap(verifier.error(),
                "could not generate a login secret: " + verifier.error().Message());
  }
  auto state = RandomUrlSafe(16);
  if (!state) {
    return Wrap(state.error(), "could not generate a login secret: " + state.error().Message());
  }
  auto challenge = ChallengeFor(*verifier);
  if (!challenge) {
    return Wrap(challenge.error(),
                "could not generate a login secret: " + challenge.error().Message());
  }

  // Called once, with the listener already up, so a browser that answers at once still finds it
  // listening.
  open(BuildAuthorizeUrl(redirectURI, *challenge, *state, opts.program, cfg));

  // Errors from the wait and from the exchange pass through unwrapped; only failures to make the
  // secrets get extra text.
  auto code = AwaitCallback(ctx, std::move(*listener), *state, opts.wait);
  if (!code) return code.error();
  auto tokens = opts.exchange(ctx, *code, *verifier, redirectURI, cfg);
  if (!tokens) return tokens.error();
  // The record is returned unsaved, with expiresAt computed from expiresIn and apiUrl taken from
  // the configuration.
  return Credentials{
      .method = "oauth",
      .accessToken = tokens->accessToken,
      .refreshToken = tokens->refreshToken,
      .expiresAt = ExpiryFrom(tokens->expiresIn),
      .apiUrl = cfg.apiUrl,
      .account = tokens->account,
  };
}

}  // namespace zorv::shared::auth
