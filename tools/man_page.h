// The manual pages, in troff with the man macros. Pure; cannot fail.
#pragma once

#include <string>

namespace zorv::tools {

/// zorv(1), written from the route table: every command with its summary, flags and example,
/// plus the global flags, the environment, the credentials file and the exit codes.
std::string ManPage();

/// zorv-sandbox(1): its flags, what it prints on start, and its test knobs.
std::string SandboxManPage();

/// `text` escaped for troff: backslashes, a leading dot or quote, and every character outside
/// ASCII as a named glyph. With `code` set, hyphens become minus signs too, so flags and
/// commands copied from the page work.
std::string Roff(std::string_view text, bool code = false);

}  // namespace zorv::tools
