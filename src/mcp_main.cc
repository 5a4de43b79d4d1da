// Process entry of zorv-mcp: with no words it serves the protocol on standard input and output
// until the input ends; the local words sign in, sign out and report. Only this file prints an
// error and picks the exit code.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/curl_loader.h"
#include "base/heap.h"
#include "base/url.h"
#include "command/kind.h"
#include "command/sign_in.h"
#include "command/status.h"
#include "config/config.h"
#include "mcp/backend.h"
#include "mcp/calls.h"
#include "mcp/client_config.h"
#include "mcp/fences.h"
#include "mcp/local.h"
#include "mcp/options.h"
#include "mcp/server.h"
#include "shared/auth/credentials.h"
#include "shared/auth/provider.h"
#include "shared/log/log.h"
#include "terminal/progress.h"
#include "terminal/prompt.h"
#include "terminal/status.h"
#include "terminal/writer.h"
#include "ui/sign_in_text.h"

namespace {

using namespace zorv;

mcp::Places PlacesOf(const mcp::Options& o, const config::Config& cfg) {
  std::error_code ec;
  return {.cwd = std::filesystem::current_path(ec).string(),
          .home = cfg.homeDir,
          .uploadRoot = o.uploadRoot,
          .downloadRoot = o.downloadRoot,
          .settings = cfg.configDir,
          .credentials = cfg.credentialsPath};
}

struct Prepared {
  mcp::Catalogue catalogue;
  mcp::Fences fences;
};

// Everything the server checks before it serves, and warns about: `zorv-mcp config` goes
// through it too, so it never prints a block the server would then refuse to start from.
Result<Prepared> Prepare(const mcp::Options& o, const config::Config& cfg) {
  auto catalogue = mcp::Catalogue::Build(o.selection);
  if (!catalogue) return catalogue.error();
  auto fences = mcp::NewFences(PlacesOf(o, cfg));
  if (!fences) return fences.error();
  // A tool asked for by name and then left out, or a folder given for no tool, would otherwise
  // go without a word until an agent finds the tool missing.
  const terminal::Writer w = terminal::NewWriter(false, false);
  for (const auto& [name, why] : catalogue->NotOffered()) {
    w.Errf("  ⚠ {} isn't offered. {}\n", name, why);
  }
  for (const auto& line : mcp::UnusedRoots(o, *catalogue)) w.Errf("  ⚠ {}\n", line);
  return Prepared{std::move(*catalogue), std::move(*fences)};
}

Err serve(Context& stop, const mcp::Options& o, const config::Config& cfg, int& code) {
  auto prepared = Prepare(o, cfg);
  if (!prepared) return prepared.error();
  // A session's first call would wait on the HTTP library's loading, which costs more than all
  // of the server's own start: it loads beside the start and the client's handshake instead.
  const std::jthread loadHTTP([] { (void)http::CurlProblem(); });
  auto& [catalogue, fences] = *prepared;
  shared::log::Debug(
      "serving {} tools; uploads from {}, downloads into {}", catalogue.Listed().size(),
      fences.uploadRoot.empty() ? "nowhere" : fences.uploadRoot, fences.downloadRoot);
  // A renewal of the sign-in outlives the call that started it: a cancelled call, or one the
  // end of the server stops, must not give up a refresh token the service may have spent
  // already. The first signal lets it finish and save; the second gives it up.
  shared::auth::RenewForTheSignIn(stop);
  // Never destroyed: the process ends without waiting for a worker that will not let go.
  auto* caller = new mcp::Caller(cfg, std::move(fences), std::move(catalogue));
  // The folders the client shares fence what the flags leave open.
  caller->FollowRoots(mcp::ClientRoots(PlacesOf(o, cfg)));
  auto* server = new mcp::Server(*caller, stdout);
  code = server->Serve(STDIN_FILENO, stop);
  shared::auth::WaitForRenewals();
  return {};
}

Err run(Context& ctx, const std::vector<std::string>& args, int& code) {
  auto o = mcp::ParseOptions(args);
  if (!o) return o.error();
  terminal::Writer w = terminal::NewWriter(false, false);
  ctx.OnFinishing([w] { terminal::NoteFinishingRenewal(w); });
  if (o->command == "help") {
    w.Errf("{}", mcp::HelpText());
    return {};
  }
  if (o->command == "version") {
    w.Errf("zorv-mcp {}\n", config::kVersion);
    return {};
  }
  auto cfg = config::Load("zorv-mcp");
  if (!cfg) return cfg.error();
  // Agent clients start servers without the user's shell variables: with no setting naming a
  // backend, the saved sign-in's is the one meant. It goes through the checks of any setting.
  bool fromSignIn = false;
  if (o->command.empty() || o->command == "status" || o->command == "config") {
    if (auto api = mcp::SignInBackend(*cfg)) {
      ::setenv("ZORV_API_URL", api->c_str(), 1);
      if (auto u = url::Parse(*api); u && !url::IsLoopbackHost(u->host)) {
        ::setenv("ZORV_MODE", "production", 1);
      }
      cfg = config::Load("zorv-mcp");
      if (!cfg) return Wrap(cfg.error(), "the saved sign-in's ZORV: " + cfg.error().Message());
      cfg->backendFrom.clear();
      fromSignIn = true;
    }
  }
  cfg->projectId = o->projectID;
  shared::log::Configure(cfg->logLevel);
  if (o->command == "login") {
    auto saved = command::SignIn(ctx, *cfg, command::kMcpName, o->apiKey,
                                 terminal::SignInPrompts(ctx, w), terminal::ProgressReporter(w));
    if (!saved) return saved.error();
    w.Errf("{}", ui::SignedInText(*saved, mcp::kSignedInNote));
    return {};
  }
  if (o->command == "logout") {
    auto removed = shared::auth::ClearCredentials(*cfg);
    if (!removed) return removed.error();
    w.Errf("{}", ui::SignedOutText(*removed, command::kCliName));
    return {};
  }
  if (o->command == "status") {
    return terminal::ShowStatus(
        w, command::ReportStatus(ctx, *cfg, command::kMcpName, terminal::ProgressReporter(w),
                                 mcp::ToolsFact()));
  }
  if (o->command == "config") {
    // A block the server would refuse to start from is no help: the same checks refuse it.
    if (auto prepared = Prepare(*o, *cfg); !prepared) return prepared.error();
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto text =
        mcp::ClientConfig(*o, *cfg, ec ? std::string("zorv-mcp") : self.string(), fromSignIn);
    if (!text) return text.error();
    std::fputs(text->c_str(), stdout);
    return {};
  }
  return serve(ctx, *o, *cfg, code);
}

}  // namespace

int main(int argc, char** argv) {
  // A server lives on after each call: what a call's large reply took goes back afterwards.
  zorv::ServeHeap();
  // A client that goes away mid-answer must not end the server by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // As in zorv: at a terminal the first signal lets a token refresh finish, the second gives it
  // up. Tool calls have contexts of their own, which stop at the first cancellation.
  static zorv::Context& ctx = *new zorv::Context(zorv::Context::Stops::kAtSecond);
  zorv::WatchSignals(ctx);
  zorv::shared::log::SetPrefix("zorv-mcp");

  std::vector<std::string> args(argv + 1, argv + argc);
  int code = 0;
  zorv::Err err = run(ctx, args, code);
  if (err && !zorv::command::IsSilent(err))
    zorv::terminal::NewWriter(false, false).RenderError(err);
  if (err) code = zorv::command::ExitCodeOf(err);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
