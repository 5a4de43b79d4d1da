// What a flag's value looks like beyond its type: the JSON shape of a flag that takes JSON (as
// its help and example show it) and the value a command takes when the flag is left out. Read
// by whoever describes arguments as a schema, never by help or the listing. Thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "routes/route.h"

namespace zorv::routes {

/// A JSON Schema of the value of a JSON flag, as JSON text; every JSON flag has one, at least
/// its type.
std::string_view ShapeOf(const Route& r, const Param& p);
/// Whether `value` is of a JSON type the shape of the JSON flag `p` allows (one type or a
/// list of them; any value when its shape names none). `wanted` gets those types in words:
/// "an object", "a list", "an object or a list".
bool FitsShapeType(const Route& r, const Param& p, const nlohmann::json& value,
                   std::string& wanted);
/// The value the command takes when the flag is left out, as JSON text; empty when it has
/// none of its own (it keeps what is there, or ZORV decides).
std::string_view DefaultOf(const Route& r, const Param& p);

}  // namespace zorv::routes
