// ExitFor: the process exit code for the final error of a run, from its kind anywhere in the
// error tree. The same classification drives RenderError, so text and code always agree.
#pragma once

#include <optional>
#include <string_view>

#include "base/err.h"

namespace zorv::ui {

int ExitFor(const Err& e);
/// The exit code of a service error code, when the code is known.
std::optional<int> exitForCode(std::string_view code);

}  // namespace zorv::ui
