// zorv-mcp's own parts of the commands it runs on this machine (login, logout, status, config)
// and of its start: the flows are the command layer's and the screens the terminal's, shared
// with zorv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/status.h"
#include "mcp/options.h"
#include "mcp/tools.h"

namespace zorv::mcp {

/// What a sign-in saved by zorv-mcp means for zorv.
inline constexpr std::string_view kSignedInNote =
    "This signs in zorv too — they share it. A running zorv-mcp picks it up on its next call.";

/// zorv-mcp's own line of a status screen: how many of the service's commands it offers as tools.
command::StatusFact ToolsFact();

/// The root flags given that no tool the catalogue offers (listed, or reachable through
/// call_tool) would use, each as one line that names the flag and the toolset that uses it.
/// A folder given for nothing is most often a toolset forgotten, which would otherwise only
/// show when the agent finds the tool missing.
std::vector<std::string> UnusedRoots(const Options& o, const Catalogue& catalogue);

}  // namespace zorv::mcp
