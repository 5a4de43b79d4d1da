// A route's names in a model's terms: its tool (`zorv batch get` is `batch_get`) and the
// argument each flag binds to (`--time-of-day` is `timeOfDay`). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "routes/route.h"

namespace zorv::mcp {

/// The tool's name: noun and verb joined by "_", hyphens made "_".
std::string ToolName(const routes::Route& r);
/// The tool a command's words name ("batch get", "select"); empty when they name none.
std::string ToolFor(std::string_view noun, std::string_view verb);
/// The argument a flag binds to on the route (or, when null or it has no such flag, on any
/// route): `--time-of-day` is timeOfDay, `--budget-max-credits` is budget.maxCredits. A flag
/// of no route keeps its own words in camel case.
std::string ArgumentFor(std::string_view flag, const routes::Route* r = nullptr);

}  // namespace zorv::mcp
