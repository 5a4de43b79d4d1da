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
  if (r.Noun == "help") {
    ui::Overview(w, config::Version);
    return {};
  }
  if (r.Noun == "version") {
    w.Errf("zorv {}\n", config::Version);
    return {};
  }
  if (r.Noun == "login") return cmdLogin(ctx, w, p, cfg);
  if (r.Noun == "logout") return cmdLogout(w, cfg);
  if (r.Noun == "status") return cmdStatus(ctx, w, cfg);
  return ui::ErrUnknownCommand(r.Command(), allCommands(), routes::Nouns());
}

}  // namespace zorv::cli
