// Positional binding: the words after the command must match the route's Args in number and
// look like ids. Refusals teach: numbers and ranges point at `zorv select` and batches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"

namespace zorv::command {

Result<std::vector<std::string>> BindArgs(const std::vector<std::string>& words,
                                          const routes::Route& r);
Err CheckID(std::string_view word, std::string_view argName, const routes::Route& r);
Err ErrRange(std::string_view word, const routes::Route& r);
std::string NounOf(std::string_view argName);
std::string_view FirstArg(const routes::Route& r);

}  // namespace zorv::command
