#include "terminal/echo_off.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zorv::terminal {
namespace {

// What the quit handler puts back: written before `restoreFd` is set, read only after.
termios restoreTerm{};
std::atomic<int> restoreFd{-1};

static_assert(std::atomic<int>::is_always_lock_free);

// A quit signal ends the process at its default action (and may leave a core file), which
// skips every destructor: put the terminal back first. tcsetattr is async-signal-safe.
void OnQuit(int sig) {
  const int saved = errno;
  if (const int fd = restoreFd.load(std::memory_order_acquire); fd >= 0) {
    ::tcsetattr(fd, TCSANOW, &restoreTerm);
  }
  // SA_RESETHAND has put the default action back; the signal is delivered again on return.
  ::raise(sig);
  errno = saved;
}

}  // namespace

EchoOff::EchoOff(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) return;  // not a terminal
  restoreTerm = saved_;
  restoreFd.store(fd_, std::memory_order_release);
  // A quit signal that the caller's caller chose to ignore stays ignored.
  struct sigaction sa {};
  sa.sa_handler = OnQuit;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  ::sigaction(SIGQUIT, nullptr, &oldQuit_);
  if (oldQuit_.sa_handler != SIG_IGN) ::sigaction(SIGQUIT, &sa, nullptr);

  termios quiet = saved_;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
  if (!active_) {
    restoreFd.store(-1, std::memory_order_release);
    ::sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
}

EchoOff::~EchoOff() {
  if (!active_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  restoreFd.store(-1, std::memory_order_release);
  ::sigaction(SIGQUIT, &oldQuit_, nullptr);
}

}  // namespace zorv::terminal
