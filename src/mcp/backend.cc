/*
 * Picks the saved sign-in's API URL as the backend when nothing else names one, and turns a
 * failure for another backend's credential into advice naming what to change. Both functions read
 * the stored credentials through the shared auth code; other errors pass through OtherBackend
 * unchanged.
 */
#include "mcp/backend.h"

#include <fmt/format.h>

#include "shared/auth/credentials.h"
#include "shared/auth/provider.h"
#include "shared/config/config.h"

namespace zorv::mcp {

namespace auth = shared::auth;

std::optional<std::string> SignInBackend(const config::Config& cfg) {
  // A backend named by a setting, or a key from the environment, leaves the configured URL in
  // charge.
  if (!cfg.backendFrom.empty() || !cfg.envApiKey.empty()) return std::nullopt;
  auto stored = auth::ReadCredentials(cfg);
  // A stored URL equal to cfg.apiUrl changes nothing, so it also gives nullopt.
  if (!stored || stored->apiUrl.empty() || stored->apiUrl == cfg.apiUrl) return std::nullopt;
  return stored->apiUrl;
}

Err OtherBackend(const Err& e, const config::Config& cfg) {
  if (!Is(e, auth::kErrOtherBackend)) return e;
  auto stored = auth::ReadCredentials(cfg);
  // When no credentials can be read, the message says "another ZORV" in place of a URL.
  const std::string there = stored ? shared::ShownURL(stored->apiUrl) : "another ZORV";
  const std::string here = shared::ShownURL(cfg.apiUrl);
  // An empty backendFrom means no setting chose the backend, so the advice is to restart or sign
  // in again; otherwise the setting to remove is named.
  if (cfg.backendFrom.empty()) {
    return Wrap(e, fmt::format("The saved sign-in is now for {}, but zorv-mcp started on {}. "
                               "Restart zorv-mcp (your client starts it) to follow the new "
                               "sign-in, or run `zorv-mcp login` in a terminal to sign in to {}.",
                               there, here, here));
  }
  return Wrap(e, fmt::format("The saved sign-in is for {}, but {} in zorv-mcp's environment "
                             "points it at {}. Remove {} from your client's configuration of "
                             "zorv-mcp to use the saved sign-in, or run `zorv-mcp login` in a "
                             "terminal with the same {} to sign in there.",
                             there, cfg.backendFrom, here, cfg.backendFrom, cfg.backendFrom));
}

}  // namespace zorv::mcp
