// Context: the cancellation of one invocation. Cancel is called once from the signal watcher
// (or a test); every wait in the tool takes the context. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/err.h"

namespace zorv {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void Cancel();
  bool Done() const { return cancelled_.load(std::memory_order_acquire); }
  /// ErrCancelled once cancelled; empty before.
  Err Error() const { return Done() ? ErrCancelled : Err(); }
  /// Sleeps for `d` or until cancelled. Returns true when cancelled.
  bool WaitFor(std::chrono::nanoseconds d);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

/// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it starts later)
/// and starts a detached watcher that cancels `ctx` on the first signal and ignores later ones.
void WatchSignals(Context& ctx);

}  // namespace zorv
