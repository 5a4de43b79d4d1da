// Writer: the one way the tool writes to the terminal. Results go to `out`, everything else
// to `err`. Holds no lock and no buffer of its own; write errors are ignored.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace zorv::api {
struct Response;
struct Warning;
}  // namespace zorv::api

namespace zorv {
class Err;
}

namespace zorv::ui {

struct Writer {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool JSON = false;
  bool Verbose = false;
  bool TTY = false;

  template <class... A>
  void Outf(fmt::format_string<A...> f, A&&... args) const {
    Put(out, fmt::format(f, std::forward<A>(args)...));
  }
  template <class... A>
  void Errf(fmt::format_string<A...> f, A&&... args) const {
    Put(err, fmt::format(f, std::forward<A>(args)...));
  }
  /// The text with surrounding white space removed and one newline, to `out`.
  void Raw(std::string_view text) const;
  /// Lays out a successful reply of the service.
  void Render(const api::Response& resp) const;
  /// Renders a failure of the run; never fails.
  void RenderError(const Err& e) const;
  void warn(const std::vector<api::Warning>& warnings) const;

  static void Put(std::FILE* f, std::string_view s);
};

/// A Writer on the standard streams; TTY tells whether the standard error is a terminal.
Writer NewWriter(bool json, bool verbose);
/// True when the stream's status marks it as a character device.
bool IsTTY(std::FILE* f);

}  // namespace zorv::ui
