// Splitting a route's example command line into its words, the way a POSIX shell would for the
// quoting the examples use (single and double quotes, backslash-newline). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::command {

std::vector<std::string> SplitExample(std::string_view s);

}  // namespace zorv::command
