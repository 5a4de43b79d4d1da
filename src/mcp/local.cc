#include "mcp/local.h"

#include "api/client.h"
#include "cli/dispatch.h"
#include "cli/login.h"
#include "cli/status.h"
#include "routes/route.h"
#include "shared/auth/credentials.h"
#include "shared/auth/provider.h"
#include "ui/progress.h"

namespace zorv::mcp {

namespace {

namespace auth = shared::auth;

constexpr std::string_view kSharedNote =
    "This signs in zorv too — they share it. A running zorv-mcp picks it up on its next call.";

}  // namespace

Err Login(const Context& ctx, const ui::Writer& w, bool apiKey, const config::Config& cfg) {
  return cli::SignIn(ctx, w, cfg, apiKey, {.program = "zorv-mcp", .sharedNote = kSharedNote});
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
  std::vector<cli::statusLine> rows = {{"ZORV", cfg.APIURL}, {"Config", cfg.ConfigDir}};
  std::string signIn = "not signed in";
  if (!cfg.EnvAPIKey.empty()) {
    signIn = "ZORV_API_KEY (from your environment)";
  } else if (auto stored = auth::ReadCredentials(cfg)) {
    signIn =
        (stored->Account.empty() ? stored->Method : stored->Account) + " (saved, shared with zorv)";
  }
  rows.push_back({"Sign-in", signIn});

  auto provider = auth::Resolve(cfg);
  if (!provider) {
    rows.push_back({"ZORV reachable", "— (sign in first)"});
    cli::render(w, rows);
    w.Errf("\n  Run `zorv-mcp login` to sign in.\n\n");
    return cli::errSilent;
  }
  ui::Progress progress(ctx, w, "checking ZORV");
  auto resp = api::New(cfg, *provider).Do(ctx, "GET", "/v1/context", {}, nullptr, "");
  progress.Stop();
  if (!resp) {
    rows.push_back({"ZORV reachable", "no"});
    cli::render(w, rows);
    w.RenderError(resp.error());
    return cli::errSilent;
  }
  rows.push_back({"ZORV reachable", "yes"});
  if (auto info = cli::DecodeContext(resp->Envelope.Data)) {
    if (!info->projectTitle.empty()) {
      rows.push_back({"Project", info->projectTitle + "  " + info->projectID});
    }
    if (!info->orgName.empty()) rows.push_back({"Team", info->orgName});
  }
  size_t tools = 0;
  for (const auto& r : routes::All()) tools += r.Family != routes::Family::Local ? 1 : 0;
  rows.push_back({"Tools", std::to_string(tools) + " commands of ZORV"});
  cli::render(w, rows);
  w.Errf("\n");
  return {};
}

}  // namespace zorv::mcp
