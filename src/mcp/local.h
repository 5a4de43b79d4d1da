// zorv-mcp's own parts of the commands it runs on this machine (login, logout, status): the flows
// are the command layer's and the screens the terminal's, shared with zorv.
#pragma once

#include <string_view>

#include "command/status.h"

namespace zorv::mcp {

/// What a sign-in saved by zorv-mcp means for zorv.
inline constexpr std::string_view kSignedInNote =
    "This signs in zorv too — they share it. A running zorv-mcp picks it up on its next call.";

/// zorv-mcp's own line of a status screen: how many of the service's commands it offers as tools.
command::StatusFact ToolsFact();

}  // namespace zorv::mcp
