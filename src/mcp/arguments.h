// Argument binding: a tool call's JSON arguments, checked for what only a model sends (unknown
// or dotted keys, empty or huge lists), fenced (the upload path and the download folder resolved
// inside their roots) and capped, then bound as values. Pure apart from resolving paths.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/result.h"
#include "command/bind.h"
#include "mcp/fences.h"
#include "routes/route.h"

namespace zorv::mcp {

/// `maxCredits`, when set, caps the route's budget parameter (set to the cap when absent).
Result<command::Bound> BindArguments(const routes::Route& r, const nlohmann::json& args,
                                     const Fences& fences, std::optional<int64_t> maxCredits);

}  // namespace zorv::mcp
