// Other programs the local commands start: stty for echo control (waited for) and the user's
// browser for the sign-in page (not waited for). Programs are found on PATH and run directly,
// never through a shell. Each returns an error only when the program could not be started or,
// for stty, did not succeed.
#pragma once

#include <string>
#include <string_view>

#include "base/err.h"

namespace zorv::cli {

/// Whether standard input is a character device (a terminal).
bool isatty();

/// Runs `stty arg` on the tool's standard input and waits for it.
Err stty(std::string_view arg);

/// Starts `browser` (when not empty, falling back to xdg-open when it cannot be started) or
/// xdg-open with the URL as its only argument, in a process group of its own so an interrupt
/// of the sign-in leaves it open. Returns at once; the child is reaped in the background.
Err openBrowser(const std::string& url, const std::string& browser);

}  // namespace zorv::cli
