// The tool's configuration: the shared record plus the switches the entry point fills from the
// command line, and the tool's Version. Load reads the environment once; the record is a plain
// value, thread-safe to read. Errors are those of the shared Load, unchanged.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shared/config/config.h"

namespace zorv::config {

inline constexpr std::string_view Version = "0.1.0";

struct Config : shared::Config {
  std::string ProjectID;  ///< --project-id; empty when not given
  bool JSON = false;      ///< --json
  bool Verbose = false;   ///< --verbose

  /// The prefix of every service request path.
  std::string APIBase() const;
};

/// The shared configuration with the User-Agent "zorv/" + Version; the three switches are left
/// empty for the entry point to fill.
Result<Config> Load();

}  // namespace zorv::config
