// The manual page zorv(1), in troff with the man macros, written from the route table: every
// command with its summary, flags and example, plus the global flags, the environment, the
// credentials file and the exit codes. Pure; cannot fail.
#pragma once

#include <string>

namespace zorv::tools {

std::string ManPage();

/// `text` escaped for troff: backslashes, a leading dot or quote, and every character outside
/// ASCII as a named glyph. With `code` set, hyphens become minus signs too, so flags and
/// commands copied from the page work.
std::string Roff(std::string_view text, bool code = false);

}  // namespace zorv::tools
