/*
 * Checks KindOf and ExitCodeOf together over one table of errors: bare and wrapped sentinels, a
 * tree holding two errors, service errors by known code and by status alone, and plain errors. It
 * also checks that an empty Err exits with 0.
 */
#include "command/kind.h"

#include <gtest/gtest.h>

#include "api/envelope.h"
#include "base/syntax_error.h"
#include "shared/auth/provider.h"

namespace zorv::command {
namespace {

// Only the code and the status vary here; the other constructor arguments are fixed and KindOf
// does not read them.
Err Service(std::string code, int status) {
  return Err::Make<api::Error>(std::move(code), "m", "", nlohmann::json(), "", false, status, "");
}

TEST(KindOf, FromTheValueAnywhereInTheTree) {
  struct Case {
    const char* name;
    Err in;
    Kind want;
    int exit;
  };
  // In "cancelled wins", kErrCancelled is the second child, so the result comes from the order of
  // KindOf's checks and not from its position. In "silent", kErrSilent has no kind of its own and
  // maps to internal, exit 10.
  const Case cases[] = {
      {"usage error", NewSyntaxError("Nope."), Kind::kUsage, 2},
      {"wrapped usage error", Wrap(NewSyntaxError("Nope."), "binding"), Kind::kUsage, 2},
      {"not signed in", shared::auth::kErrNotAuthenticated, Kind::kSignIn, 3},
      {"sign-in declined", Wrap(shared::auth::kErrLoginDeclined, "x"), Kind::kSignIn, 3},
      {"unreachable", Wrap(api::kErrUnreachable, "x"), Kind::kUnreachable, 8},
      {"cancelled wins over what it stopped", WrapAll({api::kErrUnreachable, kErrCancelled}, "x"),
       Kind::kCancelled, 130},
      {"known code", Service("insufficient_credits", 402), Kind::kCredits, 5},
      {"plan limit", Service("plan_limit_reached", 403), Kind::kPermission, 4},
      {"locked", Service("locked", 423), Kind::kLocked, 6},
      {"not supported", Service("not_supported", 400), Kind::kUnsupported, 7},
      {"misconfigured service", Service("misconfigured", 500), Kind::kUnreachable, 8},
      {"rate limited", Service("rate_limited", 429), Kind::kRateLimited, 9},
      {"not found", Service("shot_not_found", 404), Kind::kRefused, 1},
      {"unknown code by status 401", Service("new_code", 401), Kind::kSignIn, 3},
      {"unknown code by status 500", Service("new_code", 503), Kind::kInternal, 10},
      {"unknown code by status 400", Service("new_code", 409), Kind::kRefused, 1},
      {"no status", Service("new_code", 0), Kind::kInternal, 10},
      {"plain error", NewErr("broke"), Kind::kInternal, 10},
      {"silent", kErrSilent, Kind::kInternal, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOf(c.in), c.want);
    EXPECT_EQ(ExitCodeOf(c.in), c.exit);
  }
  // An empty Err means success, so it exits with 0.
  EXPECT_EQ(ExitCodeOf(Err()), 0);
}

}  // namespace
}  // namespace zorv::command
