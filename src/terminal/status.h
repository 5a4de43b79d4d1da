// A status report on the error stream as aligned rows, with what to do next when the service
// did not answer, for whichever program checked.
#pragma once

#include "base/err.h"
#include "command/status.h"
#include "terminal/writer.h"

namespace zorv::terminal {

/// Writes the report's rows, then how to sign in or why the service did not answer. Succeeds
/// only when the service answered; otherwise it has said why and returns command::kErrSilent.
Err ShowStatus(const Writer& w, const command::StatusReport& report);

}  // namespace zorv::terminal
