// What each route does to the world (only asks, removes or discards, repeats safely, reaches
// beyond the user's project) and the short title a model's client shows for it. One entry per
// route, reviewed by hand; read-only after start, thread-safe. The listing never reads it.
#pragma once

#include <string_view>

#include "routes/route.h"

namespace zorv::routes {

struct Hints {
  /// Sets what it asks and changes nothing of the movie, the account or this machine (a
  /// question that spends credits still counts: what it costs is Route::Credits).
  bool readOnly = false;
  /// Removes, reverts, restores, cancels, renumbers or overwrites something.
  bool destructive = false;
  /// Sending it twice with the same arguments ends where sending it once does.
  bool idempotent = false;
  /// Reaches beyond the user's project: files on this machine, destinations and people
  /// outside ZORV.
  bool openWorld = false;
  /// "Set a character's posture in a shot".
  std::string_view title;
};

/// The route's entry; nullptr for a route of this machine (LOCAL), which has none.
const Hints* HintsFor(const Route& r);

}  // namespace zorv::routes
