// The configuration of zorv and zorv-mcp: the shared record plus the switches their entry points
// fill from the command line, and kVersion. A plain value, thread-safe to read; Load fails as the
// shared Load does.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shared/config/config.h"

namespace zorv::config {

inline constexpr std::string_view kVersion = "0.1.0";

struct Config : shared::Config {
  std::string projectId;  ///< --project-id; empty when not given
  bool jsonMode = false;  ///< --json
  bool verbose = false;   ///< --verbose
  /// The environment variable that named the backend (ZORV_API_URL, ZORV_APP_URL or
  /// ZORV_MODE, in that order); empty when none did and the mode's defaults apply.
  std::string backendFrom;

  /// The prefix of every service request path.
  std::string APIBase() const;
};

/// The shared configuration of the program named `program` ("zorv" or "zorv-mcp"), whose
/// User-Agent is `program` + "/" + Version; the switches are left empty for its entry point.
Result<Config> Load(std::string_view program);

}  // namespace zorv::config
