// Process entry: signals become the cancellation of one context, Main runs the invocation,
// and the final error (if any) is printed once and chosen into the exit code.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/heap.h"
#include "cli/dispatch.h"
#include "command/kind.h"
#include "terminal/writer.h"

namespace {

int Report(const zorv::Err& err, const std::vector<std::string>& args) {
  if (!err) return 0;
  const int code = zorv::command::ExitCodeOf(err);
  if (zorv::command::IsSilent(err)) return code;
  zorv::terminal::Writer w = zorv::terminal::NewWriter(zorv::cli::Wants(args, "--json"),
                                                       zorv::cli::Wants(args, "--verbose"));
  w.RenderError(err);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A large reply is held, Parsed and rendered once, then the process ends.
  zorv::KeepHeap();
  zorv::terminal::HoldStandardStreams();
  // Never destroyed: the signal watcher may be cancelling it while the process exits. A second
  // signal gives up even a token refresh, which the first lets finish so its tokens are kept.
  static zorv::Context& ctx = *new zorv::Context(zorv::Context::Stops::kAtSecond);
  zorv::WatchSignals(ctx);
  std::vector<std::string> args(argv + 1, argv + argc);
  zorv::Err err = zorv::cli::Main(ctx, args);
  // Output that did not arrive is a failure of the run, not a success with nothing written.
  int code = zorv::terminal::FinishOutput(Report(err, args));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Everything the user owns is written and closed by now. What exit would still do is tear
  // down libcurl and the TLS stack piece by piece, which costs a command as long as its own
  // work; the kernel reclaims it all at once. (Sanitizer builds exit normally for their reports.)
  std::_Exit(code);
#else
  return code;
#endif
}
