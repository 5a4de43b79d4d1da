#include "cli/status.h"

#include "command/kind.h"
#include "command/status.h"
#include "routes/route.h"
#include "ui/progress.h"

namespace zorv::cli {

Err CmdStatus(const Context& ctx, const ui::Writer& w, const config::Config& cfg) {
  const command::Status s = command::CheckStatus(ctx, cfg, ui::ProgressReporter(w));
  std::vector<ui::Row> rows = command::StatusRows(s, "zorv-mcp");
  if (s.reach == command::Status::Reach::kNoSignIn) {
    w.Errf("{}", ui::RowsText(rows));
    w.Errf("\n  Run `zorv login` to sign in.\n\n");
    return command::ErrSilent;
  }
  if (s.reach == command::Status::Reach::kNo) {
    w.Errf("{}", ui::RowsText(rows));
    w.RenderError(s.error);
    return command::ErrSilent;
  }
  rows.push_back({"Commands", std::to_string(routes::All().size())});
  w.Errf("{}\n", ui::RowsText(rows));
  return {};
}

}  // namespace zorv::cli
