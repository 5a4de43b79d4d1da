#include "cli/local.h"

#include "cli/dispatch.h"
#include "cli/login.h"
#include "cli/status.h"
#include "shared/auth/credentials.h"
#include "ui/help.h"
#include "ui/syntax_error.h"

namespace zorv::cli {

namespace {

Err cmdLogout(const ui::Writer& w, const config::Config& cfg) {
  auto removed = shared::auth::ClearCredentials(cfg);
  if (!removed) return removed.error();
  if (*removed) {
    w.Errf("\n  ✓ Signed out. This signs out zorv-mcp too — they share the same sign-in.\n\n");
  } else {
    w.Errf("\n  You weren't signed in.\n\n");
  }
  return {};
}

}  // namespace

Err runLocal(Context& ctx, const ui::Writer& w, const parsed& p, const std::vector<std::string>&,
             const config::Config& cfg, const routes::Route& r) {
  switch (r.Local) {
    case routes::LocalCommand::Help:
      ui::Overview(w, config::Version);
      return {};
    case routes::LocalCommand::Version:
      w.Errf("zorv {}\n", config::Version);
      return {};
    case routes::LocalCommand::Login:
      return cmdLogin(ctx, w, p, cfg);
    case routes::LocalCommand::Logout:
      return cmdLogout(w, cfg);
    case routes::LocalCommand::Status:
      return cmdStatus(ctx, w, cfg);
    case routes::LocalCommand::None:
      break;
  }
  return ui::ErrUnknownCommand(r.Command(), allCommands(), routes::Nouns());
}

}  // namespace zorv::cli
