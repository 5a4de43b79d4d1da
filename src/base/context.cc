#include "base/context.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace zorv {

void Context::Cancel() {
  {
    std::lock_guard lock(mu_);
    cancelled_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool Context::WaitFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [this] { return Done(); });
}

void WatchSignals(Context& ctx) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The watcher outlives no one: it is detached and the process exits from main.
  std::thread([&ctx, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (!ctx.Done()) ctx.Cancel();
    }
  }).detach();
}

}  // namespace zorv
