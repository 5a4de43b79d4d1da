// The kind of an error: what went wrong in the terms a caller acts on, found from the error
// value itself — its sentinels, its SyntaxError, the service's error code or status — anywhere
// in the tree. The exit status of both programs follows from the kind; each front end puts the
// kind into its own words. Pure; thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "base/err.h"

namespace zorv::command {

enum class Kind {
  kRefused,      ///< the service said no to this request (not found, blocked, ...)
  kUsage,        ///< the request itself is wrong: a SyntaxError or a refused parameter
  kSignIn,       ///< no sign-in, or one the service does not take
  kPermission,   ///< signed in, but not allowed (or past the plan's limit)
  kCredits,      ///< not enough credits
  kLocked,       ///< what it would change is locked
  kUnsupported,  ///< the service does not do this
  kUnreachable,  ///< no answer from the service, or it is set up wrong
  kRateLimited,  ///< too many requests for now
  kInternal,     ///< a fault in the service or in this program
  kCancelled,    ///< stopped by an interrupt
};

/// Who the kind is for: the command line, whose exit codes are fixed, or a model.
enum class Reader { kCommandLine, kModel };

/// The kind of `e`; kInternal for an error of no known kind. `e` must not be empty. A model is
/// told two things otherwise: a sign-in made for another ZORV (the command line's internal
/// error) is a sign-in matter with a setting to change, and a reply left unread for want of
/// memory is a matter of calling again later.
Kind KindOf(const Err& e, Reader reader = Reader::kCommandLine);
/// The kind of a service error code, when the code is one the tool knows.
std::optional<Kind> KindOfCode(std::string_view code);

/// The process exit status of a kind, the same in zorv and zorv-mcp: 1 to 10, or 130 for an
/// interrupt.
int ExitCode(Kind k);
/// ExitCode of the error's kind; 0 for success.
int ExitCodeOf(const Err& e);

/// The error of a command that has already said everything and only wants a failing exit.
extern const Err kErrSilent;
bool IsSilent(const Err& e);

}  // namespace zorv::command
