#include "cli/local.h"

#include "base/syntax_error.h"
#include "cli/dispatch.h"
#include "cli/login.h"
#include "cli/status.h"
#include "ui/help.h"

namespace zorv::cli {

Err RunLocal(Context& ctx, const ui::Writer& w, const command::Parsed& p, const config::Config& cfg,
             const routes::Route& r) {
  switch (r.Local) {
    case routes::LocalCommand::Help:
      ui::Writer::Put(w.err, ui::OverviewText(config::Version, routes::All()));
      return {};
    case routes::LocalCommand::Version:
      w.Errf("zorv {}\n", config::Version);
      return {};
    case routes::LocalCommand::Login:
      return CmdLogin(ctx, w, p, cfg);
    case routes::LocalCommand::Logout:
      return CmdLogout(w, cfg);
    case routes::LocalCommand::Status:
      return CmdStatus(ctx, w, cfg);
    case routes::LocalCommand::None:
      break;
  }
  return ErrUnknownCommand(r.Command(), allCommands(), routes::Nouns());
}

}  // namespace zorv::cli
