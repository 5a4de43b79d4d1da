// zorv-mcp's own commands on this machine: login, logout and status, on the credentials file
// zorv uses too, so signing in or out with either tool does it for both. Everything they print
// goes to the error stream; errors are returned for the entry point to show.
#pragma once

#include "base/context.h"
#include "base/err.h"
#include "config/config.h"
#include "ui/writer.h"

namespace zorv::mcp {

Err Login(const Context& ctx, const ui::Writer& w, bool apiKey, const config::Config& cfg);
Err Logout(const ui::Writer& w, const config::Config& cfg);
/// Succeeds only when ZORV answered; otherwise it has said why and returns command::ErrSilent.
Err Status(const Context& ctx, const ui::Writer& w, const config::Config& cfg);

}  // namespace zorv::mcp
