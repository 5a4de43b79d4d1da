/*
 * Runs routes that need no request to the service, choosing by the route's local command. Help and
 * version print here, while login, logout and status go to their own functions.
 */
#include "cli/local.h"

#include "base/syntax_error.h"
#include "cli/login.h"
#include "cli/status.h"
#include "ui/help.h"

namespace zorv::cli {

Err RunLocal(Context& ctx, const terminal::Writer& w, const command::Parsed& p,
             const config::Config& cfg, const routes::Route& r) {
  switch (r.local) {
    case routes::LocalCommand::kHelp:
      terminal::Writer::Put(w.err, ui::OverviewText(config::kVersion, routes::All()));
      return {};
    case routes::LocalCommand::kVersion:
      w.Errf("zorv {}\n", config::kVersion);
      return {};
    case routes::LocalCommand::kLogin:
      return CmdLogin(ctx, w, p, cfg);
    case routes::LocalCommand::kLogout:
      return CmdLogout(w, cfg);
    case routes::LocalCommand::kStatus:
      return CmdStatus(ctx, w, cfg);
    case routes::LocalCommand::kNone:
      break;
  }
  // Reached for kNone and for any value no case returns on.
  return ErrUnknownCommand(r.Command(), routes::Commands(), routes::Nouns());
}

}  // namespace zorv::cli
