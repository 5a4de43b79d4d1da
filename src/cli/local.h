// The commands that run on this machine without a route to the service: login, logout,
// status, version and help.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/err.h"
#include "cli/parse.h"
#include "config/config.h"
#include "routes/route.h"
#include "ui/writer.h"

namespace zorv::cli {

Err runLocal(Context& ctx, const ui::Writer& w, const parsed& p,
             const std::vector<std::string>& words, const config::Config& cfg,
             const routes::Route& r);

}  // namespace zorv::cli
