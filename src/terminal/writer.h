// Writer: the one way the programs write to the terminal, results to `out` and the rest to `err`;
// readable text goes through Show, which makes control sequences visible. Holds no lock or
// buffer; a failed write to the standard output is reported by FinishOutput.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace zorv::api {
struct Response;
}  // namespace zorv::api

namespace zorv {
class Err;
}

namespace zorv::terminal {

struct Writer {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool jsonMode = false;
  bool verbose = false;
  bool tty = false;

  template <class... A>
  void Outf(fmt::format_string<A...> f, A&&... args) const {
    Show(out, fmt::format(f, std::forward<A>(args)...));
  }
  template <class... A>
  void Errf(fmt::format_string<A...> f, A&&... args) const {
    Show(err, fmt::format(f, std::forward<A>(args)...));
  }
  /// The text with surrounding white space removed and one newline, to `out`.
  void Raw(std::string_view text) const;
  /// Writes a successful reply of the service: its warnings, then the reply as ReplyText
  /// lays it out, or under JSON the body as it came.
  void Render(const api::Response& resp) const;
  /// Writes a failure of the run as ErrorText lays it out, or under JSON the body of a service
  /// error as it came; never fails.
  void RenderError(const Err& e) const;

  /// The bytes as they are: only for the byte-exact JSON of --json and the redraw sequences of
  /// the progress line.
  static void Put(std::FILE* f, std::string_view s);
  /// Readable text, control characters shown as escapes (ShowControls).
  static void Show(std::FILE* f, std::string_view s);
};

/// Makes sure the standard output and error are open descriptors, so that nothing the run
/// opens later takes their numbers: a closed one is held by /dev/null opened read-only, where
/// every write fails (and is reported) instead of landing in another file.
void HoldStandardStreams();
/// Flushes the standard streams and returns the exit code of the run: `code` when everything
/// written to the standard output arrived; otherwise, after saying so on the standard error,
/// `code` or 1 when it was 0. A reader that went away (a closed pipe) ends the process quietly,
/// by SIGPIPE, as other tools end.
int FinishOutput(int code);

/// A Writer on the standard streams; TTY tells whether the standard error is a terminal.
Writer NewWriter(bool json, bool verbose);
/// True when the stream's status marks it as a character device.
bool IsTTY(std::FILE* f);

}  // namespace zorv::terminal
