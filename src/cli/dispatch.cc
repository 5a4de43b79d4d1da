/*
 * Carries one invocation from raw arguments to a result. Main parses the arguments and exports
 * global flags to the environment before loading the configuration. It then overrides a few
 * settings from the flags and, by the leading words, picks the version line, a help screen, the
 * route listing or one route. Run then binds that route's arguments and flags, resolves the auth
 * provider and executes, each step returning its error as a value.
 */
#include "cli/dispatch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

#include "base/syntax_error.h"
#include "cli/execute.h"
#include "cli/local.h"
#include "cli/route_listing.h"
#include "command/bind_args.h"
#include "command/bind_flags.h"
#include "command/refusals.h"
#include "routes/global_flags.h"
#include "shared/auth/provider.h"
#include "shared/log/log.h"
#include "terminal/progress.h"
#include "ui/help.h"

namespace zorv::cli {

// Only whole flags match: for "--json", both "--json" and "--json=x" match, but "--jsonx" does
// not. Arguments are read raw, so a word that is another flag's value counts too.
bool Wants(std::span<const std::string> args, std::string_view flag) {
  for (const auto& a : args) {
    std::string_view s = a;
    if (s == flag ||
        (s.size() > flag.size() && s.substr(0, flag.size()) == flag && s[flag.size()] == '=')) {
      return true;
    }
  }
  return false;
}

namespace {

// Global settings travel to configuration loading through the environment, so a flag wins
// over the variable of the same meaning for this one invocation.
void ExportGlobalFlags(const command::Parsed& p) {
  for (const auto& g : routes::GlobalFlags()) {
    // Settings without a variable, and flags not given, leave the environment untouched. The
    // overwrite argument 1 lets a given flag replace a value already set.
    if (g.env.empty()) continue;
    const std::string flag = g.param.Flag();
    std::string value = p.Text(flag);
    if (value.empty()) continue;
    // A command's own flag of the same spelling (the --mode of batch create) is not a setting.
    if (command::ClaimedByRoute(p, flag)) continue;
    ::setenv(std::string(g.env).c_str(), value.c_str(), 1);
  }
}

void VersionLine(const terminal::Writer& w) { w.Errf("zorv {}\n", config::kVersion); }

void Overview(const terminal::Writer& w) {
  terminal::Writer::Put(w.err, ui::OverviewText(config::kVersion, routes::All()));
}

void Help(const terminal::Writer& w, const routes::Route& r) {
  terminal::Writer::Put(w.err, ui::HelpText(r));
}

// Called only with at least two words. The error lists the noun's verbs, skipping a verbless
// route.
Err UnknownVerb(const std::vector<std::string>& words) {
  std::vector<std::string_view> verbs;
  for (const auto* r : routes::VerbsFor(words[0])) {
    if (!r->verb.empty()) verbs.push_back(r->verb);
  }
  return ErrUnknownCommand(words[0] + " " + words[1], routes::Commands(), routes::Nouns(),
                           fmt::format("`zorv {}` has: {}.", words[0], fmt::join(verbs, ", ")));
}

}  // namespace

Err Run(Context& ctx, const terminal::Writer& w, const command::Parsed& p,
        std::vector<std::string> words, const config::Config& cfg, const routes::Route& r) {
  // Refusal of a blocked route and the local commands come before binding. For service routes, the
  // provider is resolved only after binding succeeds, so a usage error never reaches sign-in.
  if (!r.blocked.empty()) return command::ErrBlocked(r);
  if (r.family == routes::Family::kLocal) return RunLocal(ctx, w, p, cfg, r);
  auto args = command::BindArgs(words, r);
  if (!args) return args.error();
  auto b = command::BindFlags(p.flags, p.repeated, r, *args);
  if (!b) return b.error();
  auto provider = shared::auth::Resolve(cfg);
  if (!provider) return provider.error();
  return Execute(ctx, w, *provider, *b, cfg);
}

Err Main(Context& ctx, std::span<const std::string> args) {
  auto parsedOr = command::Parse(args);
  if (!parsedOr) return parsedOr.error();
  const command::Parsed& p = *parsedOr;
  // Must precede config::Load, which reads the variables set here.
  ExportGlobalFlags(p);

  auto cfgOr = config::Load("zorv");
  if (!cfgOr) return cfgOr.error();
  config::Config cfg = std::move(*cfgOr);
  // These are set after loading, so the command line replaces whatever the configuration held.
  cfg.jsonMode = p.Has("--json");
  cfg.verbose = p.Has("--verbose");
  cfg.projectId = p.Text("--project-id");

  namespace log = shared::log;
  log::SetPrefix("zorv");
  log::Configure(cfg.logLevel);
  // Under --verbose the second Configure call overrides the configured level.
  if (cfg.verbose) log::Configure("debug");

  terminal::Writer w = terminal::NewWriter(cfg.jsonMode, cfg.verbose);
  ctx.OnFinishing([w] { terminal::NoteFinishingRenewal(w); });
  const auto& words = p.words;

  if (words.empty()) {
    if (p.Has("--version")) {
      VersionLine(w);
    } else {
      Overview(w);
    }
    return {};
  }
  // "version" counts only when it stands alone without --help; otherwise it goes on to the route
  // lookup.
  if (words.size() == 1 && words[0] == "version" && !p.help) {
    VersionLine(w);
    return {};
  }
  if (words[0] == "help") {
    Overview(w);
    return {};
  }
  if (words[0] == "routes") return DumpRoutes(w);

  auto nounRoutes = routes::VerbsFor(words[0]);
  if (nounRoutes.empty()) return ErrUnknownCommand(words[0], routes::Commands(), routes::Nouns());
  // A noun whose only route has no verb is a command by itself, so every later word is an
  // argument.
  if (nounRoutes.size() == 1 && nounRoutes[0]->verb.empty()) {
    if (p.help) {
      Help(w, *nounRoutes[0]);
      return {};
    }
    return Run(ctx, w, p, {words.begin() + 1, words.end()}, cfg, *nounRoutes[0]);
  }
  // A noun given without a verb shows that noun's help rather than an error.
  if (words.size() == 1) {
    terminal::Writer::Put(w.err, ui::NounHelpText(words[0], routes::VerbsFor(words[0])));
    return {};
  }
  const routes::Route* r = routes::Lookup(words[0], words[1]);
  if (r == nullptr) return UnknownVerb(words);
  if (p.help) {
    Help(w, *r);
    return {};
  }
  return Run(ctx, w, p, {words.begin() + 2, words.end()}, cfg, *r);
}

}  // namespace zorv::cli
