// Running one bound command for the terminal: the command layer prepares and sends it (or runs
// the upload), and the answer goes to watching, download or rendering.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/err.h"
#include "command/bind.h"
#include "config/config.h"
#include "shared/auth/provider.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err Execute(Context& ctx, const terminal::Writer& w,
            std::shared_ptr<shared::auth::Provider> provider, command::Bound& b,
            const config::Config& cfg);

}  // namespace zorv::cli
