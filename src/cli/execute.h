// Request execution: one bound command becomes exactly one request to the service (or the
// upload of a local file), and the answer goes to watching, download or rendering.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/err.h"
#include "cli/bind_flags.h"
#include "config/config.h"
#include "shared/auth/provider.h"
#include "ui/writer.h"

namespace zorv::cli {

Err execute(Context& ctx, const ui::Writer& w, std::shared_ptr<shared::auth::Provider> provider,
            bound& b, const config::Config& cfg);

}  // namespace zorv::cli
