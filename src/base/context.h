// Context: the cancellation of one invocation, and what its waits carry along. Cancel is called
// once from the signal handler (or a test, or another thread); every wait in the tool takes the
// context, notices a cancellation at once, and calls Waiting() at least every 100 ms so that
// the progress display can draw without a thread of its own. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/err.h"

namespace zorv {

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  /// Cancels the context and wakes its waits. Safe to call from a signal handler.
  void Cancel();
  bool Done() const { return cancelled_.load(std::memory_order_acquire); }
  /// ErrCancelled once cancelled; empty before.
  Err Error() const { return Done() ? ErrCancelled : Err(); }
  /// Sleeps for `d` or until cancelled, calling Waiting() along the way. True when cancelled.
  bool WaitFor(std::chrono::nanoseconds d) const;
  /// A descriptor that turns readable once the context is cancelled, for waits that poll file
  /// descriptors; -1 when none could be made (those waits then look at Done() between polls).
  int WakeFd() const { return wakeFd_; }

  /// Work to run while this context waits, in the waiting thread; returns an id for Detach. A
  /// task must be quick and must not attach or detach.
  uint64_t Attach(std::function<void()> fn) const;
  /// Removes a task; once Detach returns, it is not running and will not run again.
  void Detach(uint64_t id) const;
  /// Runs the attached tasks. Every wait calls it at least every 100 ms.
  void Waiting() const;

 private:
  std::atomic<bool> cancelled_{false};
  const int wakeFd_;

  struct task {
    uint64_t id;
    std::function<void()> run;
  };
  mutable std::atomic<size_t> attached_{0};
  mutable std::mutex tasksMu_;  // guards tasks_ and nextID_; held while tasks run
  mutable std::vector<task> tasks_;
  mutable uint64_t nextID_ = 1;
};

/// The longest a wait goes between calls to Context::Waiting().
inline constexpr std::chrono::milliseconds kWaitSlice{100};

/// Installs the SIGINT, SIGTERM and SIGHUP handler that cancels `ctx` on the first signal and
/// ignores later ones, and ignores SIGXFSZ so that a write past the file-size limit fails
/// instead of ending the process. `ctx` must live until the process exits.
void WatchSignals(Context& ctx);

}  // namespace zorv
