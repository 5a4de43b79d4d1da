// The service client: every request to the service goes through Do, which adds the standard
// and credential headers, sends it within the time limit and turns the reply into a Response
// or an error: kErrUnreachable (wrapped), the service Error, the context's error, the
// provider's error, or an unreadable-reply error. Keeps no state between requests; safe to
// share between threads.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope.h"
#include "base/context.h"
#include "base/http.h"
#include "base/result.h"
#include "config/config.h"
#include "shared/auth/provider.h"

namespace zorv::api {

/// Query name to its values.
using Query = std::map<std::string, std::vector<std::string>>;

struct Client {
  config::Config cfg;
  std::shared_ptr<shared::auth::Provider> provider;  ///< may be null: no credential headers
  std::chrono::milliseconds limit = std::chrono::seconds(120);

  /// Sends one request to APIBase() + `path` and reads the whole reply. `body`, when given, is
  /// sent as compact JSON. Nothing is retried.
  Result<Response> Do(const Context& ctx, std::string_view method, std::string_view path,
                      const Query& query, const nlohmann::json* body,
                      std::string_view idempotencyKey) const;
};

Client New(config::Config cfg, std::shared_ptr<shared::auth::Provider> provider);

}  // namespace zorv::api
