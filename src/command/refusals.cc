/*
 * Builds the usage refusals that name a route: a required argument left out, and a command that is
 * not settled. The missing-argument refusal can carry a repeat of the caller's call with the
 * missing argument marked.
 */
#include "command/refusals.h"

#include <fmt/format.h>

#include "base/syntax_error.h"
#include "command/values.h"

namespace zorv::command {

Err ErrMissingFlag(const routes::Param& p, const routes::Route& r, const nlohmann::json* given) {
  // The dotted name is preferred, so a nested parameter is named by its path, such as
  // "budget.maxCredits".
  const std::string name(p.dotted.empty() ? p.name : p.dotted);
  Refusal why{.reason = Refusal::Reason::kMissing,
              .command = r.Command(),
              .argument = name,
              .prose = std::string(p.help)};
  // A repeat call is offered only when the caller's arguments form a non-empty object. SetValueAt
  // puts null at the missing argument's path.
  if (given != nullptr && given->is_object() && !given->empty()) {
    FixCall again{.command = r.Command(), .args = FixArgs(*given)};
    // Nested arguments are named by their path; the call shows where the missing one goes.
    SetValueAt(again.args, name, nullptr);
    why.fixes.push_back({std::move(again)});
  }
  // The route's example is passed as the fix, and the parameter's help text as the explanation.
  return NewRefusal(std::move(why), fmt::format("{} is required.", p.Flag()), std::string(p.help),
                    std::string(r.example));
}

Err ErrBlocked(const routes::Route& r) {
  return NewSyntaxError(fmt::format("`zorv {}` isn't settled yet.", r.Command()),
                        std::string(r.blocked));
}

}  // namespace zorv::command
