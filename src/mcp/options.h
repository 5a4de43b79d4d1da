// The command line of zorv-mcp: no words serves; the words login, logout, status, version and
// help run on this machine. Its flags are one declarative table, from which the parser, the
// help screen and the manual page are all made. Parsing fails with a SyntaxError.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mcp/tools.h"

namespace zorv::mcp {

struct ServeFlag {
  std::string_view flag;
  std::string_view value;  ///< the value's placeholder, empty for a switch
  std::string_view help;
};

/// The flags of `zorv-mcp` (serving), in help order.
std::span<const ServeFlag> ServeOptions();

struct LocalCommand {
  std::string_view word;
  std::string_view summary;
};

/// login, logout, status, version, help, in help order.
std::span<const LocalCommand> LocalCommands();

struct Options {
  std::string command;  ///< empty: serve; else one of LocalCommands
  bool apiKey = false;  ///< login --api-key
  Selection selection;
  std::string uploadRoot, downloadRoot, projectID;
};

Result<Options> ParseOptions(std::span<const std::string> args);

/// The help screen.
std::string HelpText();

}  // namespace zorv::mcp
