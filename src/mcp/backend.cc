#include "mcp/backend.h"

#include <fmt/format.h>

#include "shared/auth/credentials.h"
#include "shared/auth/provider.h"

namespace zorv::mcp {

namespace auth = shared::auth;

std::optional<std::string> SignInBackend(const config::Config& cfg) {
  if (!cfg.BackendFrom.empty() || !cfg.EnvAPIKey.empty()) return std::nullopt;
  auto stored = auth::ReadCredentials(cfg);
  if (!stored || stored->APIURL.empty() || stored->APIURL == cfg.APIURL) return std::nullopt;
  return stored->APIURL;
}

Err OtherBackend(const Err& e, const config::Config& cfg) {
  if (!Is(e, auth::ErrOtherBackend)) return e;
  auto stored = auth::ReadCredentials(cfg);
  const std::string there = stored ? stored->APIURL : "another ZORV";
  if (cfg.BackendFrom.empty()) {
    return Wrap(e, fmt::format("The saved sign-in is now for {}, but zorv-mcp started on {}. "
                               "Restart zorv-mcp (your client starts it) to follow the new "
                               "sign-in, or run `zorv-mcp login` in a terminal to sign in to {}.",
                               there, cfg.APIURL, cfg.APIURL));
  }
  return Wrap(e, fmt::format("The saved sign-in is for {}, but {} in zorv-mcp's environment "
                             "points it at {}. Remove {} from your client's configuration of "
                             "zorv-mcp to use the saved sign-in, or run `zorv-mcp login` in a "
                             "terminal with the same {} to sign in there.",
                             there, cfg.BackendFrom, cfg.APIURL, cfg.BackendFrom, cfg.BackendFrom));
}

}  // namespace zorv::mcp
