// The route table's prose (and the service's texts, which speak the same way) in a model's
// words: a command line in backticks becomes the call it stands for, a flag its argument. Each
// text is written once, for the command line. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "mcp/names.h"
#include "routes/route.h"

namespace zorv::mcp {

/// The text with every zorv command line, command and flag it holds said as tools and
/// arguments; `r` is the route the text belongs to, whose flags come first.
std::string InModelWords(std::string_view text, const routes::Route* r = nullptr);
}  // namespace zorv::mcp
