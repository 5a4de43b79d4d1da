/*
 * Signs in or out from the command line and reports the outcome on the error stream.
 */
#include "cli/login.h"

#include "command/sign_in.h"
#include "shared/auth/credentials.h"
#include "terminal/progress.h"
#include "terminal/prompt.h"
#include "ui/sign_in_text.h"

namespace zorv::cli {

Err CmdLogin(const Context& ctx, const terminal::Writer& w, const command::Parsed& p,
             const config::Config& cfg) {
  // Whether --api-key was given goes to SignIn. On failure nothing is printed here, and the error
  // goes back to the caller.
  auto saved = command::SignIn(ctx, cfg, command::kCliName, p.Has("--api-key"),
                               terminal::SignInPrompts(ctx, w), terminal::ProgressReporter(w));
  if (!saved) return saved.error();
  w.Errf("{}", ui::SignedInText(*saved, "This signs in zorv-mcp too — they share it."));
  return {};
}

Err CmdLogout(const terminal::Writer& w, const config::Config& cfg) {
  auto removed = shared::auth::ClearCredentials(cfg);
  if (!removed) return removed.error();
  // The MCP program's name is passed along with what was removed, for the signed-out message.
  w.Errf("{}", ui::SignedOutText(*removed, command::kMcpName));
  return {};
}

}  // namespace zorv::cli
