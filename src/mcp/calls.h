// Tool calls: one call of a listed tool becomes a result — the service's answer as structured
// content with a text of zorv-mcp's own (mcp/answer), the files a download wrote as links, or an
// error result (isError) with message, remedy, code and kind. A call never fails at the protocol
// level. The credential is resolved on every call, so a sign-in made elsewhere takes effect at
// once. Thread-safe: calls run concurrently, each with its own context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/client.h"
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

/// How long one call may take as a whole, every request and transfer of it together.
inline constexpr std::chrono::minutes kCallLimit{10};
/// A link that moves fewer than kStallBytes in kStallWindow has stalled.
inline constexpr std::chrono::seconds kStallWindow{30};
inline constexpr int64_t kStallBytes = 1024;
/// The most of ZORV's reply one call reads: far more than a model can use.
inline constexpr int64_t kMaxReplyBytes = int64_t{8} << 20;
/// The most one reply may take once parsed; a reply of more values than that is refused.
inline constexpr size_t kMaxDocumentBytes = size_t{32} << 20;
/// Memory held by all calls at once for what they read and what they make of it.
inline constexpr int64_t kMemoryBudget = int64_t{160} << 20;
/// What one byte read is counted as: the byte, the documents parsed from it (a reply of tiny
/// values takes over twenty times its size as a document, and a call holds two at a time),
/// and the texts made from them...
inline constexpr int64_t kReplyCost = 48;
/// ...up to what one call can hold at most: its reply, two documents and their texts.
inline constexpr int64_t kCallMost =
    kMaxReplyBytes + 2 * int64_t{kMaxDocumentBytes} + kMaxReplyBytes;
/// Files of a download shown one by one; past it the answer says how many more there are.
inline constexpr size_t kShownFiles = 20;

/// Memory shared by every call: a count of bytes handed out, never past its size.
class Budget {
 public:
  explicit Budget(int64_t size) : size_(size) {}
  /// Takes `n` bytes when they fit; false, and nothing taken, when they don't.
  bool Take(int64_t n);
  void Give(int64_t n);

 private:
  std::mutex mu_;
  const int64_t size_;
  int64_t used_ = 0;
};

class Caller {
 public:
  Caller(config::Config cfg, Fences fences, Catalogue catalogue);

  /// The tools/call result of a listed tool. Once `patience` (when given) is cancelled, a wait
  /// comes back with what it has instead of waiting on.
  json Call(Context& ctx, const Tool& t, const json& args, const ProgressFn& progress,
            const Context* patience = nullptr);
  const Catalogue& catalogue() const { return catalogue_; }
  /// The memory every call's requests and replies share.
  Budget& memory() { return memory_; }

 private:
  struct Allowance;
  json callRoute(Context& ctx, Allowance& a, const routes::Route& r, const json& args);
  json waitBatch(Context& ctx, Allowance& a, const json& args, const ProgressFn& progress,
                 const Context* patience);
  /// A client whose requests keep to the call's deadline, stall floor and memory.
  api::Client client(Allowance& a, std::shared_ptr<shared::auth::Provider> p);
  json search(const json& args) const;
  Result<std::shared_ptr<shared::auth::Provider>> provider();

  const config::Config cfg_;
  const Fences fences_;
  const Catalogue catalogue_;
  Budget memory_{kMemoryBudget};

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
