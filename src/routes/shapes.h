// What a flag's value looks like beyond its type, where its route says: the JSON shape of a
// flag that takes JSON (as its help and example show it), and the value a command takes when
// the flag is left out. Kept beside the table, read by whoever describes a route's arguments
// as a schema; the command line's own help and listing never read it. Thread-safe.
#pragma once

#include <string_view>

#include "routes/route.h"

namespace zorv::routes {

/// A JSON Schema of the value of a JSON flag, as JSON text; every JSON flag has one, at least
/// its type.
std::string_view ShapeOf(const Route& r, const Param& p);
/// The value the command takes when the flag is left out, as JSON text; empty when it has
/// none of its own (it keeps what is there, or ZORV decides).
std::string_view DefaultOf(const Route& r, const Param& p);

}  // namespace zorv::routes
