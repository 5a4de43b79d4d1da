// Prepare and send: one bound command becomes exactly one request to the service. Prepare makes
// the checks and fills the path before anything is sent; Send sends it, reporting the wait as a
// step of its family. Thread-safe; errors are SyntaxErrors before sending and the client's after.
#pragma once

#include <string>
#include <string_view>

#include "api/client.h"
#include "base/context.h"
#include "base/reporter.h"
#include "base/result.h"
#include "command/bind.h"
#include "config/config.h"

namespace zorv::command {

/// The checks and the path of a bound command, before anything is sent: the confirmation gate,
/// the placeholders filled (which may take members out of the body), the default project.
Result<std::string> Prepare(Bound& b, const config::Config& cfg);

/// Sends the one request of a prepared command.
Result<api::Response> Send(const Context& ctx, const Reporter& reporter, const api::Client& client,
                           const Bound& b, const std::string& path);

/// The refusal of a command that must be confirmed with --confirm; `targets`, when given, are
/// the ids it was to run on, which the estimate it offers is for.
Err NeedsConfirm(const routes::Route& r, const nlohmann::json* targets = nullptr);

/// The route's path with its placeholders filled from the words, then from the body (whose
/// members used are taken out).
Result<std::string> FillPath(Bound& b);

/// What a command's wait for the service is called while it lasts.
std::string WaitingOn(const routes::Route& r);

/// True when the local value `key` is the boolean true.
bool LocalTrue(const Bound& b, std::string_view key);

}  // namespace zorv::command
