// The flags every command accepts, in one table: the parser, help (the first four), completion
// and the manual page read it, and a flag that carries a setting is exported to its environment
// variable for one run. Built once on first use, read-only afterwards; thread-safe.
#pragma once

#include <span>
#include <string_view>

#include "routes/route.h"

namespace zorv::routes {

struct GlobalFlag {
  routes::Param param;
  /// The environment variable the flag sets for this one run; empty when it sets none.
  std::string_view env = "";
  /// Shown under GLOBAL in every command's help.
  bool inCommandHelp = false;
  /// Offered as a global flag by completion and the manual page. The login route's switch is
  /// accepted everywhere but belongs to that route.
  bool offered = true;
};

/// In the order help, completion and the manual page list them.
std::span<const GlobalFlag> GlobalFlags();
/// The entry whose flag spelling is exactly `flag`; nullptr when none.
const GlobalFlag* FindGlobalFlag(std::string_view flag);

}  // namespace zorv::routes
