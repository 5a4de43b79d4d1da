/*
 * Turns a service reply into terminal text and records whether writing to standard output failed.
 * Render sends warnings to the error stream, then writes either the trimmed raw body in JSON mode,
 * or the summary, decoded data, credits line, dashboard link and next-step hint. Every write goes
 * through Put, which stores the errno of the first failed stdout write in outError. FinishOutput,
 * called at the end, flushes stdout and turns that errno into the exit code or a SIGPIPE death.
 * HoldStandardStreams must run before other descriptors are opened, or a later open could take
 * descriptor 1 or 2.
 */
#include "ui/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "api/envelope.h"
#include "base/json_text.h"
#include "ui/format.h"

namespace zorv::ui {

namespace {

// Drops one trailing slash, then keeps what follows the last slash: "a/b/" gives "b", "abc" gives
// "abc", "/" gives "".
std::string lastSegment(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A non-object, a missing key and a non-string value all come back as "", so callers check only
// for emptiness.
std::string nonEmptyString(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

// Only positive amounts appear, joined by " · " after a two-space indent. Spent 1200 with a
// balance going from 5000 to 3800 gives the spent part, then the balance change.
std::string renderCredits(const api::CreditsBlock& c) {
  std::vector<std::string> parts;
  if (c.Estimate > 0) parts.push_back(fmt::format("~{} credits", commas(c.Estimate)));
  if (c.Spent > 0) parts.push_back(fmt::format("{} spent", commas(c.Spent)));
  if (c.Refunded > 0) parts.push_back(fmt::format("{} refunded", commas(c.Refunded)));
  // A changed balance shows both ends. An unchanged one shows only when positive.
  if (c.BalanceBefore != c.BalanceAfter) {
    parts.push_back(
        fmt::format("balance {} → {}", commas(c.BalanceBefore), commas(c.BalanceAfter)));
  } else if (c.BalanceBefore > 0) {
    parts.push_back(fmt::format("balance {}", commas(c.BalanceBefore)));
  }
  std::string line = "  ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += " · ";
    line += parts[i];
  }
  if (c.Insufficient) line += fmt::format("\n  ✗ Short by {} credits.", commas(c.ShortBy));
  return line;
}

// Tries poll, then execute, then cursor, and returns the hint for the first one that yields text.
// For example, poll ".../batches/b7" gives the watch command for "b7".
std::string renderNext(const nlohmann::json& next) {
  if (auto poll = nonEmptyString(next, "poll"); !poll.empty()) {
    if (auto id = lastSegment(poll); !id.empty()) {
      return fmt::format("  Watch it:  zorv batch get {} --watch", id);
    }
  }
  if (auto exec = nonEmptyString(next, "execute"); !exec.empty()) {
    std::string_view e = exec;
    constexpr std::string_view kSuffix = "/execute";
    // "/plans/p3/execute" loses its suffix here, so lastSegment gives "p3" rather than "execute".
    if (e.size() >= kSuffix.size() && e.substr(e.size() - kSuffix.size()) == kSuffix) {
      e.remove_suffix(kSuffix.size());
    }
    if (auto id = lastSegment(e); !id.empty()) {
      return fmt::format("  To run it:  zorv plan execute {} --confirm-token <token>", id);
    }
  }
  if (auto cursor = nonEmptyString(next, "cursor"); !cursor.empty()) {
    return fmt::format("  More:  add --cursor {}", cursor);
  }
  return "";
}

namespace {
// The errno of the first failed write to the standard output; 0 while none failed.
std::atomic<int> outError{0};
}  // namespace

void Writer::Put(std::FILE* f, std::string_view s) {
  if (f == nullptr || s.empty()) return;
  // Only stdout failures are kept. compare_exchange stores just the first errno, and EIO is used
  // when fwrite left errno at 0.
  if (std::fwrite(s.data(), 1, s.size(), f) != s.size() && f == stdout) {
    int none = 0;
    outError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
}

void Writer::Show(std::FILE* f, std::string_view s) {
  // When FirstControl finds nothing, the text goes out unchanged; otherwise the string
  // ShowControls returns is written.
  if (FirstControl(s) == std::string_view::npos) {
    Put(f, s);
  } else {
    Put(f, ShowControls(s));
  }
}

void HoldStandardStreams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    // Skips open descriptors and any check that failed for a reason other than EBADF. Open takes
    // the lowest free number, so held usually equals fd and needs no dup2.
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
  // ferror catches a failure whose errno was never recorded.
  if (failed == 0 && std::ferror(stdout) != 0) failed = EIO;
  if (failed == EPIPE) {
    // Stdio buffers are not flushed when the signal kills the process, so stderr is flushed first.
    // The default action and an unblocked mask let raise end the process by SIGPIPE.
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
    // A nonzero code is kept; only success becomes 1.
    if (code == 0) code = 1;
  }
  std::fflush(stderr);
  return code;
}

void Writer::Raw(std::string_view text) const {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  Put(out, text);
  Put(out, "\n");
}

void Writer::warn(const std::vector<api::Warning>& warnings) const {
  for (const auto& w : warnings) {
    Errf("  ⚠ {}\n", w.Message.empty() ? w.Code : w.Message);
  }
}

void Writer::Render(const api::Response& resp) const {
  const api::Envelope& env = resp.Envelope;
  warn(env.Warnings);
  if (JSON) {
    Raw(resp.Body);
    return;
  }
  // The data part can be megabytes (a long id list): it is written as it is, not copied.
  std::string text;
  if (!env.Summary.empty()) text += fmt::format("\n{}\n", env.Summary);
  // Text gathered so far is written before the decoded data, so the data string is never appended
  // to it. Empty decoded data leaves text gathering.
  if (env.Data) {
    if (std::string d = RenderDecoded(*env.Data); !d.empty()) {
      text += '\n';
      Show(out, text);
      Show(out, d);
      text = "\n";
    }
  }
  if (env.Credits) text += fmt::format("\n{}\n", renderCredits(*env.Credits));
  if (auto dash = nonEmptyString(env.Links, "dashboard"); !dash.empty()) {
    text += fmt::format("\n  {}\n", dash);
  }
  if (auto next = renderNext(env.Next); !next.empty()) text += fmt::format("\n{}\n", next);
  text += "\n";
  Show(out, text);
}

bool IsTTY(std::FILE* f) {
  struct stat st;
  // Any character device counts, /dev/null included. A null stream or a failed fstat gives false.
  if (f == nullptr || fstat(fileno(f), &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

Writer NewWriter(bool json, bool verbose) {
  // TTY reflects stderr, not stdout.
  return Writer{
      .out = stdout, .err = stderr, .JSON = json, .Verbose = verbose, .TTY = IsTTY(stderr)};
}

}  // namespace zorv::ui
