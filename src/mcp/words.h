// A model's words for what the command line says in its own: a command becomes its tool's name
// (`zorv batch get` is `batch_get`), a flag the argument it binds to (`--time-of-day` is
// `timeOfDay`), a command line in backticks the call it stands for (`zorv capabilities --intent`
// is `capabilities` with `intent`). Derived from the route table alone, so each text is written
// once, for the command line, and read here in a model's terms. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "routes/route.h"

namespace zorv::mcp {

/// The tool a command's words name ("batch get", "select"); empty when they name none.
std::string ToolFor(std::string_view noun, std::string_view verb);
/// The argument a flag binds to on the route (or, when null or it has no such flag, on any
/// route): `--time-of-day` is timeOfDay, `--budget-max-credits` is budget.maxCredits. A flag
/// of no route keeps its own words in camel case.
std::string ArgumentFor(std::string_view flag, const routes::Route* r = nullptr);
/// The text with every zorv command line, command and flag it holds said as tools and
/// arguments; `r` is the route the text belongs to, whose flags come first.
std::string InModelWords(std::string_view text, const routes::Route* r = nullptr);
/// The calls a command-line script stands for, in order ("`select` with `shotRange`: 12, then
/// `shot_get` with `shotId` from the call before"), an alternative after a "# or" comment
/// joined by "; or: "; the shell around them left out. Empty when it runs no zorv command.
std::string CallsIn(std::string_view script);

}  // namespace zorv::mcp
