#include "command/refusals.h"

#include <fmt/format.h>

#include "base/syntax_error.h"

namespace zorv::command {

Err ErrMissingFlag(const routes::Param& p, const routes::Route& r) {
  return NewSyntaxError(fmt::format("{} is required.", p.Flag()), std::string(p.help),
                        std::string(r.example));
}

Err ErrBlocked(const routes::Route& r) {
  return NewSyntaxError(fmt::format("`zorv {}` isn't settled yet.", r.Command()),
                        std::string(r.blocked));
}

}  // namespace zorv::command
