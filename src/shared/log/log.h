// The diagnostic logger: one line per event on standard error, "[prefix] time LABEL message",
// filtered by one process-wide level. Thread-safe; a line is written with a single write call,
// so lines of different threads never interleave. Logging never fails.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "base/context.h"

namespace zorv::shared::log {

/// Higher means more detail.
enum class Level : int { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3 };

/// Replaces the prefix of every later line; an empty prefix leaves it unchanged.
void SetPrefix(std::string_view prefix);
/// Sets the level from its name ("error", "warn", "info", "debug"), ignoring case and
/// surrounding white space; any other name, the empty one included, selects info.
void Configure(std::string_view levelName);

/// The tag that travels with a request context; this tool stores none, so it is always empty.
std::string TagFrom(const Context& ctx);

/// Whether lines of `level` are written now; lets a caller skip building a costly message.
bool Enabled(Level level);

void Emit(Level level, std::string_view label, std::string_view tag, fmt::string_view format,
          fmt::format_args args);

template <class... A>
void Debug(fmt::format_string<A...> format, A&&... args) {
  Emit(Level::kDebug, "DEBUG", "", fmt::string_view(format), fmt::make_format_args(args...));
}

template <class... A>
void Warn(fmt::format_string<A...> format, A&&... args) {
  Emit(Level::kWarn, "WARN", "", fmt::string_view(format), fmt::make_format_args(args...));
}

}  // namespace zorv::shared::log
