// The configuration blocks an agent's client needs to start zorv-mcp on this machine, in the
// three forms clients read: an "mcpServers" JSON file, an editor's "servers" JSON file and a
// TOML file. They carry the program's path, the flags given (roots made absolute) and the
// setting that names the backend, if one does; never a key. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/config.h"
#include "mcp/options.h"

namespace zorv::mcp {

/// `program` is the absolute path of zorv-mcp; `fromSignIn` says the backend is the saved
/// sign-in's. Fails (a SyntaxError) when a path or setting it would write is not valid UTF-8,
/// which JSON and TOML cannot carry as it is.
Result<std::string> ClientConfig(const Options& o, const config::Config& cfg,
                                 std::string_view program, bool fromSignIn);

}  // namespace zorv::mcp
