// Tool calls: one call of a listed tool becomes a result — the service's answer as structured
// content with a text of zorv-mcp's own (mcp/answer), the files a download wrote as links, or an
// error result (isError) with message, remedy, code and kind. A call never fails at the protocol
// level. The credential is resolved on every call, so a sign-in made elsewhere takes effect at
// once. Thread-safe: calls run concurrently, each with its own context.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/err.h"
#include "command/kind.h"
#include "config/config.h"
#include "mcp/fences.h"
#include "mcp/tools.h"
#include "shared/auth/provider.h"

namespace zorv::mcp {

/// Reports progress of a long call: a strictly increasing count and a short message.
using ProgressFn = std::function<void(int64_t progress, const std::string& message)>;

class Caller {
 public:
  Caller(config::Config cfg, Fences fences, Catalogue catalogue);

  /// The tools/call result of a listed tool. Once `patience` (when given) is cancelled, a wait
  /// comes back with what it has instead of waiting on.
  json Call(Context& ctx, const Tool& t, const json& args, const ProgressFn& progress,
            const Context* patience = nullptr);
  const Catalogue& catalogue() const { return catalogue_; }

 private:
  json callRoute(Context& ctx, const routes::Route& r, const json& args);
  json waitBatch(Context& ctx, const json& args, const ProgressFn& progress,
                 const Context* patience);
  json search(const json& args) const;
  Result<std::shared_ptr<shared::auth::Provider>> provider();

  const config::Config cfg_;
  const Fences fences_;
  const Catalogue catalogue_;

  std::mutex mu_;  // guards the two below
  std::shared_ptr<shared::auth::Provider> cached_;
  shared::auth::Credentials cachedFrom_;
};

/// The isError result of a failure, shaped by its kind, in tool and argument names; `r`, when
/// given, is the route of the tool that failed, whose arguments its flags name first.
json ErrorResult(const Err& e, const routes::Route* r = nullptr);
/// The name of a kind for a model: "usage", "sign_in", "credits", "unreachable", ...
std::string_view KindName(command::Kind kind);
/// The text with control characters other than newline and tab taken out.
std::string Printable(std::string_view text);

}  // namespace zorv::mcp
