// The MCP hints of a route (Route::hints, written in its row), for whoever describes routes as
// tools. Read-only after start, thread-safe; the command line's listing never reads them.
#pragma once

#include "routes/route.h"

namespace zorv::routes {

/// The route's hints; nullptr for a route of this machine (LOCAL), which has none. Points into
/// `r`, so it lives as long as `r` does.
inline const Hints* HintsFor(const Route& r) {
  return r.family == Family::kLocal ? nullptr : &r.hints;
}

}  // namespace zorv::routes
