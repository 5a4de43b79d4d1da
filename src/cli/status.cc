/*
 * Runs the command layer's status report with a progress reporter and one extra row counting the
 * routes, then has the terminal show the result.
 */
#include "cli/status.h"

#include "command/sign_in.h"
#include "command/status.h"
#include "routes/route.h"
#include "terminal/progress.h"
#include "terminal/status.h"

namespace zorv::cli {

Err CmdStatus(const Context& ctx, const terminal::Writer& w, const config::Config& cfg) {
  return terminal::ShowStatus(
      w, command::ReportStatus(ctx, cfg, command::kCliName, terminal::ProgressReporter(w),
                               {"Commands", std::to_string(routes::All().size())}));
}

}  // namespace zorv::cli
