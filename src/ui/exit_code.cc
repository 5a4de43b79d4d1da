/*
 * Maps a run's final error to a process exit code. ExitFor tests error kinds in a fixed priority:
 * no error, cancellation, unreachable service, authentication, usage, then service errors. For a
 * service error it looks up the code in exitForCode's table and falls back to the HTTP status only
 * for unknown codes.
 */
#include "ui/exit_code.h"

#include <utility>

#include "api/envelope.h"
#include "shared/auth/provider.h"
#include "ui/syntax_error.h"

namespace zorv::ui {

std::optional<int> exitForCode(std::string_view code) {
  static constexpr std::pair<std::string_view, int> kCodes[] = {
      {"shot_not_found", 1},        {"scene_not_found", 1},
      {"project_not_found", 1},     {"ambiguous_reference", 1},
      {"content_blocked", 1},       {"idempotency_key_reuse", 1},
      {"range_exceeds_project", 1}, {"unknown_parameter", 2},
      {"invalid_id_format", 2},     {"credentials_rejected", 3},
      {"permission_denied", 4},     {"plan_limit_reached", 4},
      {"insufficient_credits", 5},  {"locked", 6},
      {"not_supported", 7},         {"misconfigured", 8},
      {"rate_limited", 9},          {"internal", 10},
  };
  // A linear scan of the fixed table; a code not listed gives nullopt so the caller falls back to
  // the status.
  for (auto [c, exit] : kCodes) {
    if (c == code) return exit;
  }
  return std::nullopt;
}

int ExitFor(const Err& e) {
  namespace auth = shared::auth;
  if (!e) return 0;
  // 130 is the shell's conventional status for a run interrupted by SIGINT (128 + 2).
  if (Is(e, ErrCancelled)) return 130;
  if (Is(e, api::ErrUnreachable)) return 8;
  if (Is(e, auth::ErrNotAuthenticated) || Is(e, auth::ErrLoginTimeout) ||
      Is(e, auth::ErrLoginDeclined)) {
    return 3;
  }
  // Tested before the service error, so a usage error wrapping a service error still exits 2.
  if (As<SyntaxError>(e) != nullptr) return 2;
  const auto* se = As<api::Error>(e);
  if (se == nullptr) return 10;
  if (auto code = exitForCode(se->Code)) return *code;
  // Unknown codes by status: 401 or 403 gives 3, 503 gives 10, 404 gives 1, and anything below 400
  // gives 10.
  if (se->Status == 401 || se->Status == 403) return 3;
  if (se->Status >= 500) return 10;
  if (se->Status >= 400) return 1;
  return 10;
}

}  // namespace zorv::ui
