// Which ZORV zorv-mcp talks to when nothing names one. Agent clients start servers without the
// user's shell variables, so the saved sign-in, which says where it was made, decides; a
// setting that names another ZORV wins, and a call refused for that says which setting it is.
// Reads the credentials file; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "base/err.h"
#include "config/config.h"

namespace zorv::mcp {

/// The API URL of the saved sign-in, when neither the environment nor a flag names a backend,
/// no key comes from the environment, and it differs from where the configuration points.
std::optional<std::string> SignInBackend(const config::Config& cfg);
/// A call's failure for a credential of another ZORV, said with the setting to change; any
/// other failure unchanged.
Err OtherBackend(const Err& e, const config::Config& cfg);

}  // namespace zorv::mcp
