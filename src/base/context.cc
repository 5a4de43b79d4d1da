#include "base/context.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorv {

namespace {

std::atomic<Context*> signalled{nullptr};

// Runs inside a signal handler: only the atomic exchanges and write(2) of Cancel happen here.
void OnSignal(int) {
  const int saved = errno;
  if (Context* ctx = signalled.load(std::memory_order_acquire)) ctx->Cancel();
  errno = saved;
}

static_assert(std::atomic<bool>::is_always_lock_free);

// Never read back: the descriptor stays readable, so every later wait returns at once.
void Wake(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

}  // namespace

Context::Context(Stops stops)
    : stops_(stops),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      abandonFd_(stops == Stops::kAtFirst ? wakeFd_ : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Context::~Context() {
  if (abandonFd_ >= 0 && abandonFd_ != wakeFd_) close(abandonFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void Context::Cancel() {
  if (stops_ == Stops::kAtFirst) {
    // Abandoned first, so that no one sees a cancellation that seems to let work finish.
    abandoned_.store(true, std::memory_order_release);
    if (!cancelled_.exchange(true, std::memory_order_acq_rel)) Wake(wakeFd_);
    return;
  }
  if (!cancelled_.exchange(true, std::memory_order_acq_rel)) {
    Wake(wakeFd_);
  } else if (!abandoned_.exchange(true, std::memory_order_acq_rel)) {
    Wake(abandonFd_);
  }
}

void Context::Finishing() const {
  if (!finishing_ || noted_.exchange(true, std::memory_order_acq_rel)) return;
  finishing_();
}

bool Context::WaitFor(std::chrono::nanoseconds d) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + d;
  for (;;) {
    if (Done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto slice = std::min<Clock::duration>(deadline - now, kWaitSlice);
    // Rounded up, so a short remainder is not spun through at 0 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
    pollfd fd{.fd = wakeFd_, .events = POLLIN, .revents = 0};
    poll(&fd, wakeFd_ >= 0 ? 1 : 0, static_cast<int>(ms));
    Waiting();
  }
}

uint64_t Context::Attach(std::function<void()> fn) const {
  std::lock_guard lock(tasksMu_);
  const uint64_t id = nextID_++;
  tasks_.push_back({id, std::move(fn)});
  attached_.store(tasks_.size(), std::memory_order_release);
  return id;
}

void Context::Detach(uint64_t id) const {
  std::lock_guard lock(tasksMu_);
  std::erase_if(tasks_, [id](const Task& t) { return t.id == id; });
  attached_.store(tasks_.size(), std::memory_order_release);
}

void Context::Waiting() const {
  if (attached_.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(tasksMu_);
  for (const Task& t : tasks_) t.run();
}

void WatchSignals(Context& ctx) {
  signalled.store(&ctx, std::memory_order_release);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted reads and writes resume; the waits wake through the context's descriptor.
  sa.sa_flags = SA_RESTART;
  // A closed terminal (SIGHUP) ends a command the way SIGTERM does: cancelled, its temporary
  // files removed.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  // Past the file-size limit a write then fails with EFBIG and is cleaned up like any failed
  // write, instead of the signal ending the process with a partial file left behind.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zorv
