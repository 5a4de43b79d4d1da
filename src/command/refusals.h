// The usage errors that speak of a route from the table: a required argument left out, and a
// command that is not settled yet. Both are SyntaxErrors; pure; thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include "base/err.h"
#include "routes/route.h"

namespace zorv::command {

/// `given`, when known, is the caller's arguments: the refusal offers them again with `p`.
Err ErrMissingFlag(const routes::Param& p, const routes::Route& r,
                   const nlohmann::json* given = nullptr);
Err ErrBlocked(const routes::Route& r);

}  // namespace zorv::command
