/*
 * Turns an error value into the Kind a caller acts on, and that Kind into a process exit status.
 * KindOf checks sentinel errors first, then a SyntaxError, and then a service error. For a service
 * error it tries the error code through KindOfCode and falls back to the HTTP status. ExitCode
 * maps each kind to a fixed number, and ExitCodeOf joins the two steps, giving 0 for an empty
 * error.
 */
#include "command/kind.h"

#include <utility>

#include "api/client.h"
#include "api/envelope.h"
#include "base/syntax_error.h"
#include "shared/auth/provider.h"

namespace zorv::command {

// The message is empty because this error only has to make the exit fail. Callers recognise it
// with Is rather than by its text, and it has no kind of its own, so KindOf gives it kInternal.
const Err kErrSilent = NewErr("");

bool IsSilent(const Err& e) { return Is(e, kErrSilent); }

// A linear scan over a fixed table. A code the table does not list gives nullopt, so KindOf goes
// on to judge the error by its HTTP status.
std::optional<Kind> KindOfCode(std::string_view code) {
  static constexpr std::pair<std::string_view, Kind> kCodes[] = {
      {"shot_not_found", Kind::kRefused},        {"scene_not_found", Kind::kRefused},
      {"project_not_found", Kind::kRefused},     {"ambiguous_reference", Kind::kRefused},
      {"content_blocked", Kind::kRefused},       {"idempotency_key_reuse", Kind::kRefused},
      {"range_exceeds_project", Kind::kRefused}, {"unknown_parameter", Kind::kUsage},
      {"invalid_id_format", Kind::kUsage},       {"credentials_rejected", Kind::kSignIn},
      {"permission_denied", Kind::kPermission},  {"plan_limit_reached", Kind::kPermission},
      {"insufficient_credits", Kind::kCredits},  {"locked", Kind::kLocked},
      {"not_supported", Kind::kUnsupported},     {"misconfigured", Kind::kUnreachable},
      {"rate_limited", Kind::kRateLimited},      {"internal", Kind::kInternal},
  };
  for (auto [c, kind] : kCodes) {
    if (c == code) return kind;
  }
  return std::nullopt;
}

Kind KindOf(const Err& e, Reader reader) {
  namespace auth = shared::auth;
  // For a model these two checks run before the cancelled check, so they win even over an
  // interrupt in the same tree.
  if (reader == Reader::kModel) {
    if (Is(e, auth::kErrOtherBackend)) return Kind::kSignIn;
    if (Is(e, api::kErrNoRoom)) return Kind::kRateLimited;
  }
  // The order settles a tree that holds several: an interrupt wins over what it interrupted.
  if (Is(e, kErrCancelled)) return Kind::kCancelled;
  if (Is(e, api::kErrUnreachable)) return Kind::kUnreachable;
  if (Is(e, auth::kErrNotAuthenticated) || Is(e, auth::kErrLoginTimeout) ||
      Is(e, auth::kErrLoginDeclined)) {
    return Kind::kSignIn;
  }
  // The test "wrapped usage error" shows that As finds a SyntaxError under a Wrap, not only at the
  // top.
  if (As<SyntaxError>(e) != nullptr) return Kind::kUsage;
  const auto* se = As<api::Error>(e);
  if (se == nullptr) return Kind::kInternal;
  // A known code wins over the status. For example, "plan_limit_reached" sent with 403 gives
  // kPermission (exit 4), not kSignIn.
  if (auto kind = KindOfCode(se->code)) return *kind;
  // Only an unknown code reaches this point. In the tests, "new_code" with 401 gives kSignIn, with
  // 503 gives kInternal, with 409 gives kRefused, and with status 0 falls through to kInternal.
  if (se->status == 401 || se->status == 403) return Kind::kSignIn;
  if (se->status >= 500) return Kind::kInternal;
  if (se->status >= 400) return Kind::kRefused;
  return Kind::kInternal;
}

int ExitCode(Kind k) {
  switch (k) {
    case Kind::kRefused:
      return 1;
    case Kind::kUsage:
      return 2;
    case Kind::kSignIn:
      return 3;
    case Kind::kPermission:
      return 4;
    case Kind::kCredits:
      return 5;
    case Kind::kLocked:
      return 6;
    case Kind::kUnsupported:
      return 7;
    case Kind::kUnreachable:
      return 8;
    case Kind::kRateLimited:
      return 9;
    case Kind::kInternal:
      return 10;
    case Kind::kCancelled:
      return 130;
  }
  // No listed enumerator reaches this line; a value outside them gets the internal status.
  return 10;
}

// An empty Err means success, so KindOf, which requires a non-empty error, is never called with
// one.
int ExitCodeOf(const Err& e) { return e ? ExitCode(KindOf(e)) : 0; }

}  // namespace zorv::command
