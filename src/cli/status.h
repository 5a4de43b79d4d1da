// `zorv status`: where the tool points, whether it is signed in, and whether the service
// answers, as aligned rows on the error stream. Succeeds only when the service answered;
// otherwise it has already said why and returns command::kErrSilent.
#pragma once

#include "base/context.h"
#include "base/err.h"
#include "config/config.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err CmdStatus(const Context& ctx, const terminal::Writer& w, const config::Config& cfg);

}  // namespace zorv::cli
