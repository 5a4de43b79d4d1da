#include "command/spawn.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace zorv::command {
namespace {

struct SpawnRequest {
  std::vector<std::string> argv;
  bool ownGroup = false;
};

// posix_spawnp with the child's standard streams on /dev/null and the
// signal state of a fresh process: nothing blocked, every signal at its default action.
Err SpawnProgram(const SpawnRequest& req, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGXFSZ}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (req.ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  for (const auto& a : req.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawnp(pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return NewErr(fmt::format("could not start {}: {}", req.argv[0], std::strerror(rc)));
  return {};
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

Err OpenBrowser(const std::string& url, const std::string& browser) {
  std::vector<std::string> programs;
  if (!browser.empty()) programs.push_back(browser);
  programs.push_back("xdg-open");
  Err last;
  for (const auto& program : programs) {
    pid_t pid = 0;
    last = SpawnProgram({.argv = {program, url}, .ownGroup = true}, &pid);
    if (last) continue;
    // The browser may outlive the sign-in; this only keeps it from lingering as a zombie
    // while the tool still runs.
    std::thread([pid] { WaitFor(pid); }).detach();
    return {};
  }
  return last;
}

}  // namespace zorv::command
