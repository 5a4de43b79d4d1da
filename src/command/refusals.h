// The usage errors that speak of a route from the table: a required flag left out, and a
// command that is not settled yet. Both are SyntaxErrors; pure; thread-safe.
#pragma once

#include "base/err.h"
#include "routes/route.h"

namespace zorv::command {

Err ErrMissingFlag(const routes::Param& p, const routes::Route& r);
Err ErrBlocked(const routes::Route& r);

}  // namespace zorv::command
