#include "mcp/local.h"

#include "base/syntax_error.h"
#include "command/kind.h"
#include "command/sign_in.h"
#include "command/status.h"
#include "routes/route.h"
#include "shared/auth/credentials.h"
#include "ui/progress.h"
#include "ui/prompt.h"

namespace zorv::mcp {

namespace {

namespace auth = shared::auth;

constexpr std::string_view kSharedNote =
    "This signs in zorv too — they share it. A running zorv-mcp picks it up on its next call.";

}  // namespace

Err Login(const Context& ctx, const ui::Writer& w, bool apiKey, const config::Config& cfg) {
  const command::SignInSteps steps{
      .showPage = [&](const std::string& url) { ui::ShowSignInPage(w, url); },
      .fallBack = [&] { ui::SayNoBrowser(w); },
      .askKey = [&](const std::string& page) { return ui::AskForKey(ctx, w, page); }};
  auto saved = command::SignIn(ctx, cfg, apiKey, steps, ui::ProgressReporter(w));
  if (!saved) {
    if (!Is(saved.error(), command::ErrNoKey)) return saved.error();
    return NewSyntaxError("No key was pasted.",
                          "Run `zorv-mcp login --api-key` again and paste the key when asked.");
  }
  w.Errf("{}", ui::SignedInText(*saved, kSharedNote));
  return {};
}

Err Logout(const ui::Writer& w, const config::Config& cfg) {
  auto removed = auth::ClearCredentials(cfg);
  if (!removed) return removed.error();
  if (*removed) {
    w.Errf("\n  ✓ Signed out. This signs out zorv too — they share the same sign-in.\n\n");
  } else {
    w.Errf("\n  You weren't signed in.\n\n");
  }
  return {};
}

Err Status(const Context& ctx, const ui::Writer& w, const config::Config& cfg) {
  const command::Status s = command::CheckStatus(ctx, cfg, ui::ProgressReporter(w));
  std::vector<ui::Row> rows = command::StatusRows(s, "zorv");
  if (s.reach == command::Status::Reach::kNoSignIn) {
    w.Errf("{}", ui::RowsText(rows));
    w.Errf("\n  Run `zorv-mcp login` to sign in.\n\n");
    return command::ErrSilent;
  }
  if (s.reach == command::Status::Reach::kNo) {
    w.Errf("{}", ui::RowsText(rows));
    w.RenderError(s.error);
    return command::ErrSilent;
  }
  size_t tools = 0;
  for (const auto& r : routes::All()) tools += r.family != routes::Family::kLocal ? 1 : 0;
  rows.push_back({"Tools", std::to_string(tools) + " commands of ZORV"});
  w.Errf("{}\n", ui::RowsText(rows));
  return {};
}

}  // namespace zorv::mcp
