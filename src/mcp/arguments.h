// Argument binding: a tool call's JSON arguments become the same `bound` request a command
// line would, through the command line's own checks (ids against numbers and ranges, allowed
// values, types, required flags), so a refusal teaches the same way. Local files are fenced:
// the upload path and the download folder are resolved inside their roots first. Every
// refusal is a SyntaxError; nothing is sent. Pure apart from resolving paths; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/result.h"
#include "command/bind_flags.h"
#include "mcp/fences.h"
#include "routes/route.h"

namespace zorv::mcp {

/// `maxCredits`, when set, caps the route's budget parameter (set to the cap when absent).
Result<command::Bound> BindArguments(const routes::Route& r, const nlohmann::json& args,
                                     const Fences& fences, std::optional<int64_t> maxCredits);

}  // namespace zorv::mcp
