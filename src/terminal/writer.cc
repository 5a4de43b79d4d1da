/*
 * Writes the programs' output and tracks whether the standard output failed. Put writes raw bytes
 * and records the first failed stdout write in outError; Show escapes control characters before
 * calling Put. Raw, Render and RenderError lay replies and failures out on out and err.
 * HoldStandardStreams fills a closed stdout or stderr number with /dev/null. FinishOutput flushes,
 * reads outError, and turns a failure into an exit code or an end by SIGPIPE.
 */
#include "terminal/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "api/envelope.h"
#include "base/json_text.h"
#include "ui/error_text.h"
#include "ui/reply.h"

namespace zorv::terminal {

namespace {
// The errno of the first failed write to the standard output; 0 while none failed.
std::atomic<int> outError{0};
}  // namespace

void Writer::Put(std::FILE* f, std::string_view s) {
  if (f == nullptr || s.empty()) return;
  // Only stdout failures are recorded. The compare-exchange keeps the first errno, and uses EIO
  // when errno is 0.
  if (std::fwrite(s.data(), 1, s.size(), f) != s.size() && f == stdout) {
    int none = 0;
    outError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
}

void Writer::Show(std::FILE* f, std::string_view s) {
  // Text with no control character is written as it is, skipping the ShowControls copy.
  if (FirstControl(s) == std::string_view::npos) {
    Put(f, s);
  } else {
    Put(f, ShowControls(s));
  }
}

void HoldStandardStreams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    // Only a descriptor that fcntl reports as EBADF is replaced. open returns the lowest free
    // number, which may already be fd; otherwise the new descriptor is duplicated onto fd and the
    // extra one closed.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

int FinishOutput(int code) {
  if (std::fflush(stdout) != 0) {
    int none = 0;
    outError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
  int failed = outError.load();
  if (failed == 0 && std::ferror(stdout) != 0) failed = EIO;
  // On a broken pipe, stderr is flushed first because raising may end the process there. SIGPIPE
  // is then set to its default action, unblocked, and raised.
  if (failed == EPIPE) {
    std::fflush(stderr);
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;  // only when SIGPIPE could not end the process
  }
  if (failed != 0) {
    Writer::Put(stderr,
                fmt::format("\n✗ Couldn't write the output: {}.\n\n", std::strerror(failed)));
    // A failed output turns a success into 1 and leaves any nonzero code as it is.
    if (code == 0) code = 1;
  }
  std::fflush(stderr);
  return code;
}

void Writer::Raw(std::string_view text) const {
  Put(out, ui::TrimmedBody(text));
  Put(out, "\n");
}

void Writer::Render(const api::Response& resp) const {
  Show(err, ui::WarningsText(resp.envelope.warnings));
  if (jsonMode) {
    Raw(resp.body);
    return;
  }
  // The data part can be megabytes: each piece is written as it comes, not joined first.
  ui::RenderReply(resp, [this](std::string_view piece) { Show(out, piece); });
}

void Writer::RenderError(const Err& e) const {
  const ui::Streams s = ui::FailureOutput(e, jsonMode, verbose);
  Put(out, s.out);
  Show(err, s.err);
}

bool IsTTY(std::FILE* f) {
  struct stat st;
  if (f == nullptr || fstat(fileno(f), &st) != 0) return false;
  // Any character device counts, /dev/null as well as a terminal.
  return S_ISCHR(st.st_mode);
}

Writer NewWriter(bool json, bool verbose) {
  return Writer{
      .out = stdout, .err = stderr, .jsonMode = json, .verbose = verbose, .tty = IsTTY(stderr)};
}

}  // namespace zorv::terminal
