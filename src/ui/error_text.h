// A failure as text for a person, in the form its kind asks for: a usage error with what was
// expected and a command that works, the service's message and remedy, or the sentence of a
// known failure. Pure; thread-safe.
#pragma once

#include <string>

#include "base/err.h"
#include "base/syntax_error.h"

namespace zorv::ui {

/// The lines of a usage error, each block after an empty line.
std::string SyntaxErrorText(const SyntaxError& e);
/// Any failure; `verbose` adds a service error's details and request id.
std::string ErrorText(const Err& e, bool verbose);

/// What a failure puts on each stream of the command line.
struct Streams {
  std::string out;  ///< bytes as they are
  std::string err;  ///< readable text
};
/// Under `json`, a service error's body as it came (trimmed, one newline) on the results
/// stream; otherwise ErrorText on the error stream.
Streams FailureOutput(const Err& e, bool json, bool verbose);

}  // namespace zorv::ui
