// Request execution: one bound command becomes exactly one request to the service (or the
// upload of a local file), and the answer goes to watching, download or rendering.
#pragma once

#include <memory>

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "base/result.h"
#include "cli/bind_flags.h"
#include "config/config.h"
#include "shared/auth/provider.h"
#include "ui/writer.h"

namespace zorv::cli {

/// The checks and the path of a bound command, before anything is sent: the confirmation gate,
/// the placeholders filled (which may take members out of the body), the default project.
Result<std::string> Prepare(bound& b, const config::Config& cfg);

/// Sends the one request of a prepared command, with the progress line of its family.
Result<api::Response> Send(const Context& ctx, const ui::Writer& w, const api::Client& client,
                           const bound& b, const std::string& path);

/// The refusal of a command that must be confirmed with --confirm.
Err needsConfirm(const routes::Route& r);

Err execute(Context& ctx, const ui::Writer& w, std::shared_ptr<shared::auth::Provider> provider,
            bound& b, const config::Config& cfg);

}  // namespace zorv::cli
