// The commands that run on this machine without a route to the service: login, logout,
// status, version and help.
#pragma once

#include "base/context.h"
#include "base/err.h"
#include "command/parse.h"
#include "config/config.h"
#include "routes/route.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err RunLocal(Context& ctx, const terminal::Writer& w, const command::Parsed& p,
             const config::Config& cfg, const routes::Route& r);

}  // namespace zorv::cli
