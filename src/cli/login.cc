#include "cli/login.h"

#include "base/syntax_error.h"
#include "command/sign_in.h"
#include "shared/auth/credentials.h"
#include "ui/progress.h"
#include "ui/prompt.h"

namespace zorv::cli {

Err CmdLogin(const Context& ctx, const ui::Writer& w, const command::Parsed& p,
             const config::Config& cfg) {
  const command::SignInSteps steps{
      .showPage = [&](const std::string& url) { ui::ShowSignInPage(w, url); },
      .fallBack = [&] { ui::SayNoBrowser(w); },
      .askKey = [&](const std::string& page) { return ui::AskForKey(ctx, w, page); }};
  auto saved = command::SignIn(ctx, cfg, p.Has("--api-key"), steps, ui::ProgressReporter(w));
  if (!saved) {
    if (!Is(saved.error(), command::ErrNoKey)) return saved.error();
    return NewSyntaxError("No key was pasted.",
                          "Run `zorv login --api-key` again and paste the key when asked.");
  }
  w.Errf("{}", ui::SignedInText(*saved, "This signs in zorv-mcp too — they share it."));
  return {};
}

Err CmdLogout(const ui::Writer& w, const config::Config& cfg) {
  auto removed = shared::auth::ClearCredentials(cfg);
  if (!removed) return removed.error();
  if (*removed) {
    w.Errf("\n  ✓ Signed out. This signs out zorv-mcp too — they share the same sign-in.\n\n");
  } else {
    w.Errf("\n  You weren't signed in.\n\n");
  }
  return {};
}

}  // namespace zorv::cli
