// Context: the cancellation of one invocation and what its waits carry along; the first
// cancellation stops the work, a second also gives up what must finish past the first (a token
// renewal). Thread-safe.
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
  /// How many cancellations it takes to give up work that finishes past a cancellation.
  enum class Stops {
    kAtFirst,   ///< one: everything stops at once
    kAtSecond,  ///< two: the first stops the work, the second what finishes past it
  };

  explicit Context(Stops stops = Stops::kAtFirst);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  /// Cancels the context and wakes its waits; the second call on a kAtSecond context abandons
  /// it too. Later calls do nothing. Safe to call from a signal handler.
  void Cancel();
  bool Done() const { return cancelled_.load(std::memory_order_acquire); }
  /// kErrCancelled once cancelled; empty before.
  Err Error() const { return Done() ? kErrCancelled : Err(); }
  /// True once even the work that finishes past a cancellation is to stop: at the first
  /// cancellation, or at the second on a kAtSecond context.
  bool Abandoned() const { return abandoned_.load(std::memory_order_acquire); }
  /// A descriptor that turns readable once abandoned; the same as WakeFd() on a kAtFirst
  /// context. -1 when none could be made.
  int AbandonFd() const { return abandonFd_; }

  /// What to tell the user when a cancellation has to wait for such work (how to stop at once,
  /// say). Set before the context is shared with other threads.
  void OnFinishing(std::function<void()> note) { finishing_ = std::move(note); }
  /// Called by work that goes on past a cancellation, once it notices one; runs the note in
  /// the calling thread, the first time only.
  void Finishing() const;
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
  std::atomic<bool> abandoned_{false};
  const Stops stops_;
  const int wakeFd_;
  const int abandonFd_;  // wakeFd_ when the context stops at the first cancellation
  std::function<void()> finishing_;
  mutable std::atomic<bool> noted_{false};

  struct Task {
    uint64_t id;
    std::function<void()> run;
  };
  mutable std::atomic<size_t> attached_{0};
  mutable std::mutex tasksMu_;  // guards tasks_ and nextID_; held while tasks run
  mutable std::vector<Task> tasks_;
  mutable uint64_t nextID_ = 1;
};

/// The longest a wait goes between calls to Context::Waiting().
inline constexpr std::chrono::milliseconds kWaitSlice{100};

/// Installs the SIGINT, SIGTERM and SIGHUP handler that cancels `ctx` on each signal (so a
/// second one abandons a kAtSecond context; later ones change nothing), and ignores SIGXFSZ so
/// that a write past the file-size limit fails instead of ending the process. `ctx` must live
/// until the process exits.
void WatchSignals(Context& ctx);

}  // namespace zorv
