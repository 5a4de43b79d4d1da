// The spine of one invocation: Main parses the command line, loads the configuration and
// dispatches to the version line, a help screen, the route listing, a usage error or `Run` of one
// route. Errors travel back as values; only main.cc prints them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/err.h"
#include "command/parse.h"
#include "config/config.h"
#include "routes/route.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err Main(Context& ctx, std::span<const std::string> args);

/// Carries one matched route through binding, sign-in and execution.
Err Run(Context& ctx, const terminal::Writer& w, const command::Parsed& p,
        std::vector<std::string> words, const config::Config& cfg, const routes::Route& r);

/// True when a raw argument equals the flag or begins with the flag and "=".
bool Wants(std::span<const std::string> args, std::string_view flag);

}  // namespace zorv::cli
