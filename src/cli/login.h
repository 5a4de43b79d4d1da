// `zorv login` and `zorv logout`: the sign-in of the command layer with the terminal's prompts,
// and the removal of the stored sign-in, each confirmed on the error stream.
#pragma once

#include "base/context.h"
#include "base/err.h"
#include "command/parse.h"
#include "config/config.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err CmdLogin(const Context& ctx, const terminal::Writer& w, const command::Parsed& p,
             const config::Config& cfg);
Err CmdLogout(const terminal::Writer& w, const config::Config& cfg);

}  // namespace zorv::cli
