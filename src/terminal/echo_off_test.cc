#include "terminal/echo_off.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorv::terminal {
namespace {

// A pseudo-terminal pair with echo on, closed when the test ends.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    ::tcgetattr(slave, &t);
    t.c_lflag |= ECHO;
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  bool Echo() const {
    termios t{};
    return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }
};

TEST(EchoOffTest, OffWhileAliveAndBackAfter) {
  Pty pty;
  {
    EchoOff quiet(pty.slave);
    EXPECT_TRUE(quiet.Active());
    EXPECT_FALSE(pty.Echo());
  }
  EXPECT_TRUE(pty.Echo());
}

TEST(EchoOffTest, NotATerminalIsLeftAlone) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (int fd : {pipeFds[0], devNull}) {
    SCOPED_TRACE(fd);
    EchoOff quiet(fd);
    EXPECT_FALSE(quiet.Active());
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(devNull);
}

// Ctrl+\ ends the process without running destructors; the terminal must get its echo back.
TEST(EchoOffTest, QuitSignalRestoresEchoBeforeTheProcessEnds) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGQUIT, SIG_DFL);
    EchoOff quiet(pty.slave);
    if (!quiet.Active()) ::_exit(2);
    ::raise(SIGQUIT);
    ::_exit(3);  // not reached: the quit signal ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_TRUE(pty.Echo());
}

}  // namespace
}  // namespace zorv::terminal
