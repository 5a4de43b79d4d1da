// Other programs the local commands start: the user's browser for the sign-in page (not waited
// for). Programs are found on PATH and run directly, never through a shell; an error only when
// the program could not be started.
#pragma once

#include <string>

#include "base/err.h"

namespace zorv::command {

/// Starts `browser` (when not empty, falling back to xdg-open when it cannot be started) or
/// xdg-open with the URL as its only argument, in a process group of its own so an interrupt
/// of the sign-in leaves it open. Returns at once; the child is reaped in the background.
Err OpenBrowser(const std::string& url, const std::string& browser);

}  // namespace zorv::command
