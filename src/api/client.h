// The service client: every request goes through Do, which adds the standard and credential
// headers and turns the reply into a Response or an error (kErrUnreachable wrapped, the service's
// Error, the context's or provider's, an unreadable reply). Stateless; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

/// A reply refused because the memory it would take is not to be had right now (Client::take).
extern const Err kErrNoRoom;

struct Client {
  config::Config cfg;
  std::shared_ptr<shared::auth::Provider> provider;  ///< may be null: no credential headers
  std::chrono::milliseconds limit = std::chrono::seconds(120);
  /// Every request's transport settings: the configuration's, which a caller may tighten (a
  /// deadline, a stall floor) for the requests of one piece of work.
  http::Options transport{};
  /// The most one reply may hold; the reading stops past it with http::kErrReplyTooLarge,
  /// before anything is parsed.
  int64_t maxReplyBytes = http::kMaxBodyBytes;
  /// The most the reply may take in memory once parsed; a reply that would take more is
  /// refused (kErrDocumentTooLarge). Unset: six and a half times the reply's size and at least
  /// 64 MiB, so that a process reading one large reply holds under eight times its size.
  std::optional<size_t> maxDocumentBytes{};
  /// When set, asked for room for each piece of a reply as it arrives, before it is kept;
  /// false stops the reply with kErrNoRoom. A process serving many callers at once shares one
  /// budget this way; the caller gives the room back when its work ends.
  std::function<bool(size_t bytes)> take{};

  /// Sends one request to APIBase() + `path` and reads the whole reply. `body`, when given, is
  /// sent as compact JSON. Nothing is retried.
  Result<Response> Do(const Context& ctx, std::string_view method, std::string_view path,
                      const Query& query, const nlohmann::json* body,
                      std::string_view idempotencyKey) const;

 private:
  /// Sends `req` and reads its reply, through `take` when it is set.
  Result<http::Reply> Read(const Context& ctx, const http::Request& req) const;
};

Client New(config::Config cfg, std::shared_ptr<shared::auth::Provider> provider);

}  // namespace zorv::api
