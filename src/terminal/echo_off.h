// Echo control for a hidden prompt: typed text is not shown while an EchoOff lives, and the
// terminal's settings come back on every way out, a quit signal (Ctrl+\) included. Not
// thread-safe: one prompt at a time.
#pragma once

#include <signal.h>
#include <termios.h>

namespace zorv::terminal {

class EchoOff {
 public:
  /// Turns echo off on `fd` when it is a terminal; does nothing otherwise.
  explicit EchoOff(int fd);
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  /// Puts the terminal's settings back as they were.
  ~EchoOff();

  /// Whether echo was turned off (and will be turned back on).
  bool Active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
  struct sigaction oldQuit_ {};
};

}  // namespace zorv::terminal
