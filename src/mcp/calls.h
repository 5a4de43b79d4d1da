// Tool calls: one call of a listed tool becomes a result (mcp/results), within its allowance of
// time and memory; the credential is resolved on every call, so a sign-in made elsewhere counts
// at once. Thread-safe: calls run concurrently, each with its own context.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "command/kind.h"
#include "config/config.h"
#include "mcp/ask.h"
#include "mcp/fences.h"
#include "mcp/limits.h"
#include "mcp/results.h"
#include "mcp/roots.h"
#include "mcp/tools.h"
#include "shared/auth/provider.h"

namespace zorv::mcp {

/// Reports progress of a long call: a strictly increasing count and a short message.
using ProgressFn = std::function<void(int64_t progress, const std::string& message)>;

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
  /// comes back with what it has instead of waiting on. `ask`, when given, is how the call asks
  /// the client something (an approval, its roots).
  json Call(Context& ctx, const Tool& t, const json& args, const ProgressFn& progress,
            const Context* patience = nullptr, ClientAsk* ask = nullptr);
  /// The fences calls starting now are held to; a running call keeps the ones it began with.
  std::shared_ptr<const Fences> FencesNow() const;
  /// Puts new fences in place for the calls that start from now on (the client's roots), and
  /// the tools listed with them; true when that changed the tools listed.
  bool SetFences(Fences fences);
  /// Every download root calls have been held to, the newest first: where the files this
  /// server wrote may be.
  std::vector<std::shared_ptr<const Fences>> FencesUsed() const;
  /// Notes fences a call was held to (roots given for that call only).
  void NoteFences(std::shared_ptr<const Fences> fences);
  /// The tools listed now: with the upload tools once some upload root exists.
  const Catalogue& Tools() const { return *current_.load(); }
  /// The tools listed with or without an upload root (the former made on first need).
  const Catalogue& ToolsFor(bool uploads) const;
  /// Lets the client's roots fence the calls for the roots the flags leave open.
  void FollowRoots(ClientRoots roots) { roots_ = std::move(roots); }
  const ClientRoots& Roots() const { return roots_; }
  /// The memory every call's requests and replies share.
  Budget& Memory() { return memory_; }

 private:
  // What one call may spend: time up to its deadline, a floor under every link it uses, and
  // the room its replies take out of the shared budget (given back when it ends).
  struct Allowance {
    std::chrono::milliseconds limit;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::seconds window;
    int64_t read = 0;   // bytes of replies read
    int64_t taken = 0;  // what they are counted as, taken from the shared budget

    // The error of a request that `link` (as a model reads it: "ZORV", "The upload link",
    // ...) held up past the floor or the deadline; any other error as it is.
    Err HeldUp(const Err& e, const std::string& link) const;
  };
  /// The call held to `fences`.
  json CallFenced(Context& ctx, const Tool& t, const json& args, const ProgressFn& progress,
                  const Context* patience, ClientAsk* ask, std::shared_ptr<const Fences> fences);
  json CallRoute(Context& ctx, Allowance& a, const routes::Route& r, const json& args,
                 ClientAsk* ask, const std::shared_ptr<const Fences>& fences);
  json WaitBatch(Context& ctx, Allowance& a, const json& args, const ProgressFn& progress,
                 const Context* patience);
  /// A client whose requests keep to the call's deadline, stall floor and memory.
  api::Client ClientFor(Allowance& a, std::shared_ptr<shared::auth::Provider> p);
  json Search(const json& args) const;
  Result<std::shared_ptr<shared::auth::Provider>> Provider();

  const config::Config cfg_;
  mutable std::mutex fencesMu_;  // guards the two below
  std::shared_ptr<const Fences> fences_;
  std::vector<std::shared_ptr<const Fences>> used_;  // the newest first, a few
  const Catalogue catalogue_;
  ClientRoots roots_;
  mutable std::once_flag uploadingOnce_;
  mutable std::unique_ptr<Catalogue> uploading_;  // the catalogue with an upload root, once made
  std::atomic<const Catalogue*> current_;
  Budget memory_{kMemoryBudget};

  std::mutex mu_;  // guards the two below
  std::shared_ptr<shared::auth::Provider> cached_;
  shared::auth::Credentials cachedFrom_;
};

}  // namespace zorv::mcp
