/*
 * Handles the terminal side of sign-in: it writes the sign-in page and the key fallback to the
 * error stream, and reads a pasted key from standard input. ReadWord polls the descriptor in 100
 * ms steps so a cancelled Context ends the wait. It reads one byte at a time up to a newline or
 * end of input, and reduces the line to its single word. ReadSecret wraps ReadWord with a prompt
 * and echo turned off. SignInPrompts binds these into the steps command::SignIn calls.
 */
#include "terminal/prompt.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "terminal/echo_off.h"

namespace zorv::terminal {

namespace {

// A pasted key is short; a longer line is not one and is not kept.
constexpr std::size_t kMaxLine = 64 * 1024;

// '\n' is not a blank because it ends the line in ReadWord; '\r' is one, so a Windows line end is
// dropped.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits the line on blanks and returns the word only when there is exactly one. For example, "
// zsk 123" has two words and gives "".
std::string SingleWord(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words.size() == 1 ? std::string(words[0]) : "";
}

}  // namespace

void ShowSignInPage(const Writer& w, std::string_view url) {
  w.Errf("\n  Opening your browser to sign in to ZORV.\n");
  w.Errf("  If it doesn't open, go to:\n\n    {}\n\n", url);
  std::fflush(w.err);
}

void SayNoBrowser(const Writer& w) {
  w.Errf("\n  Couldn't open a browser here. Let's use an API key instead.\n");
}

Result<std::string> AskForKey(const Context& ctx, const Writer& w, std::string_view keysPage) {
  w.Errf("\n  Make an API key at:\n\n    {}\n\n", keysPage);
  return ReadSecret(ctx, w, "  Paste it here (it won't show): ");
}

command::SignInSteps SignInPrompts(const Context& ctx, const Writer& w) {
  // The lambdas hold ctx and w by reference, which is why both must outlive the returned steps.
  return {.showPage = [&w](const std::string& url) { ShowSignInPage(w, url); },
          .fallBack = [&w] { SayNoBrowser(w); },
          .askKey = [&ctx, &w](const std::string& page) { return AskForKey(ctx, w, page); }};
}

Result<std::string> ReadWord(const Context& ctx, int fd) {
  std::string line;
  bool tooLong = false;
  for (;;) {
    // Checked before each poll, so a cancellation is seen within about 100 ms.
    if (ctx.Done()) return ctx.Error();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    // A poll failure other than EINTR ends the line with whatever was read. A timeout (0) or EINTR
    // loops back to the cancellation check.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 is end of input; any other read error also ends the line.
    if (n <= 0 || c == '\n') break;
    // Past kMaxLine the rest of the line is still read up to its newline but dropped, and the
    // whole line reads as empty.
    if (line.size() >= kMaxLine) tooLong = true;
    if (!tooLong) line.push_back(c);
  }
  return tooLong ? "" : SingleWord(line);
}

Result<std::string> ReadSecret(const Context& ctx, const Writer& w, std::string_view prompt) {
  w.Errf("{}", prompt);
  std::fflush(w.err);
  EchoOff quiet(STDIN_FILENO);
  auto word = ReadWord(ctx, STDIN_FILENO);
  // The Enter that ended the line was not shown either.
  if (quiet.Active()) w.Errf("\n");
  return word;
}

}  // namespace zorv::terminal
