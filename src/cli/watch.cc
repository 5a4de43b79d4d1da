/*
 * Follows one batch on a terminal, starting from the reply that created it. It redraws a progress
 * line after each poll until the batch reaches an end state, or the wait between polls is
 * interrupted.
 */
#include "cli/watch.h"

#include <fmt/format.h>

#include "command/batch.h"
#include "terminal/progress.h"

namespace zorv::cli {

Err WatchBatch(Context& ctx, const terminal::Writer& w, api::Client& client, api::Response first) {
  const auto& block = first.envelope.batch;
  // A reply with no batch id is rendered as it is, since there is nothing to poll.
  if (!block || block->batchId.empty()) {
    w.Render(first);
    return {};
  }
  const std::string id = block->batchId;
  const auto started = terminal::Progress::Clock::now();
  terminal::Progress progress(ctx, w, "starting");
  api::Response current = std::move(first);
  for (;;) {
    command::BatchView v;
    if (Err e = command::ReadBatch(current, v)) return e;
    progress.Update(
        terminal::BatchLine(v.state, v.succeeded + v.failed, v.total, v.failed, started));
    if (command::IsTerminal(v.state)) {
      progress.Stop();
      w.Render(current);
      if (v.failed > 0) {
        w.Errf(
            "  {} didn't make it. To run just those again:\n    zorv batch retry {} --only "
            "failed\n\n",
            v.failed, id);
      }
      return {};
    }
    // The wait grows with the elapsed time, 1 s, 5 s, then 15 s. When WaitFor reports an
    // interrupt, watching ends without an error and the batch keeps running.
    if (ctx.WaitFor(command::PollInterval(terminal::Progress::Clock::now() - started))) {
      progress.Stop();
      w.Errf(
          "\n  Stopped watching. The render keeps going — ZORV is doing it, not this "
          "terminal.\n    zorv batch get {}\n\n",
          id);
      return {};
    }
    auto next = command::Poll(ctx, client, id);
    // A failed poll ends the watch with that poll's error.
    if (!next) return next.error();
    current = std::move(*next);
  }
}

}  // namespace zorv::cli
