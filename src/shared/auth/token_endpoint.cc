#include "shared/auth/token_endpoint.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/http.h"
#include "base/url.h"
#include "shared/log/log.h"

namespace zorv::shared::auth {
namespace {

using json = nlohmann::json;

constexpr int64_t kMaxTokenReplyBytes = int64_t{1} << 20;

// Both tools sign in as the sibling tool's client.
constexpr std::string_view kClientID = "zorv-mcp";

std::string EncodeForm(const TokenForm& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    out += url::QueryEscape(name) + "=" + url::QueryEscape(value);
  }
  return out;
}

bool ReadString(const json& doc, const char* key, std::string& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool ReadInt64(const json& doc, const char* key, int64_t& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    if (it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(it->get<uint64_t>());
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

// The first JSON value of the body; whatever follows it is not looked at. A key of the wrong
// type makes the whole answer unreadable.
std::optional<TokenResponse> DecodeToken(const std::string& body) {
  json doc;
  try {
    std::istringstream in(body);
    in >> doc;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  TokenResponse tr;
  if (doc.is_null()) return tr;
  if (!doc.is_object()) return std::nullopt;
  const bool ok = ReadString(doc, "access_token", tr.accessToken) &&
                  ReadString(doc, "refresh_token", tr.refreshToken) &&
                  ReadInt64(doc, "expires_in", tr.expiresIn) &&
                  ReadString(doc, "account", tr.account) && ReadString(doc, "error", tr.error) &&
                  ReadString(doc, "error_description", tr.errorDescription);
  if (!ok) return std::nullopt;
  return tr;
}

Err Unreadable(int status) {
  return NewErr(fmt::format("ZORV returned an unreadable token response (HTTP {})", status));
}

}  // namespace

Result<TokenResponse> ExchangeCode(const Context& ctx, std::string_view code,
                                   std::string_view verifier, std::string_view redirectURI,
                                   const Config& cfg) {
  return PostToken(ctx,
                   {{"grant_type", "authorization_code"},
                    {"client_id", std::string(kClientID)},
                    {"code", std::string(code)},
                    {"code_verifier", std::string(verifier)},
                    {"redirect_uri", std::string(redirectURI)}},
                   cfg);
}

Result<TokenResponse> RefreshAccessToken(const Context& ctx, std::string_view refreshToken,
                                         const Config& cfg) {
  return PostToken(ctx,
                   {{"grant_type", "refresh_token"},
                    {"client_id", std::string(kClientID)},
                    {"refresh_token", std::string(refreshToken)}},
                   cfg);
}

Result<TokenResponse> PostToken(const Context& ctx, const TokenForm& form, const Config& cfg,
                                std::chrono::milliseconds limit) {
  const std::string url = cfg.TokenURL();
  const auto grant = form.find("grant_type");
  log::Debug("token exchange -> {} ({})", url, grant != form.end() ? grant->second : "");

  // The form holds a secret (a refresh token, or a code and its verifier), which a redirect
  // would carry to wherever it points: only the endpoint's own origin may get it. A token
  // reply is a few hundred bytes.
  http::Request req{.method = "POST",
                    .url = url,
                    .body = EncodeForm(form),
                    .timeout = limit,
                    .sameOriginRedirects = true,
                    .maxBodyBytes = kMaxTokenReplyBytes};
  req.headers = {{"content-type", "application/x-www-form-urlencoded"},
                 {"accept", "application/json"}};
  if (!cfg.userAgent.empty()) req.headers.emplace_back("user-agent", cfg.userAgent);
  if (Err e = http::Check(req)) return Wrap(e, "could not build the token request: " + e.Message());

  auto reply = http::Do(ctx, req, TransportOptions(cfg));
  if (!reply) {
    // An interrupt is not an unreachable service; it keeps its own identity.
    if (ctx.Done()) return ctx.Error();
    // A reply that broke off did answer; what it said just cannot be read.
    if (const auto* broken = As<http::BrokenBody>(reply.error())) return Unreadable(broken->status);
    if (Is(reply.error(), http::kErrLibrary)) return reply.error();
    if (Is(reply.error(), http::kErrReplyTooLarge)) {
      return NewErr(fmt::format("ZORV returned a token response larger than {} KiB",
                                kMaxTokenReplyBytes >> 10));
    }
    return Unreachable(url, reply.error(), cfg);
  }

  const auto tr = DecodeToken(reply->body);
  if (!tr) return Unreadable(reply->status);
  if (!tr->error.empty()) {
    if (!tr->errorDescription.empty()) {
      return NewErr(
          fmt::format("ZORV rejected the login: {} ({})", tr->errorDescription, tr->error));
    }
    return NewErr(fmt::format("ZORV rejected the login: {}", tr->error));
  }
  if (reply->status < 200 || reply->status > 299) {
    return NewErr(fmt::format("ZORV rejected the login (HTTP {})", reply->status));
  }
  if (tr->accessToken.empty()) {
    return NewErr("ZORV returned no access token. Run `zorv-mcp login` to try again");
  }
  return *tr;
}

Err Unreachable(std::string_view tokenURL, const Err& transportErr, const Config& cfg) {
  if (const std::string hint = UnreachableHint(cfg); !hint.empty()) {
    return NewErr(fmt::format("Cannot reach the ZORV webapp at {}.\n{}\n({})", ShownURL(cfg.apiUrl),
                              hint, transportErr.Message()));
  }
  return NewErr(fmt::format("cannot reach ZORV at {}: {}. Check ZORV_API_URL and your network",
                            ShownURL(tokenURL), transportErr.Message()));
}

}  // namespace zorv::shared::auth
