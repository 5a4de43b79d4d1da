// The wall-clock time as files, logs and the sandbox's records write it.
#pragma once

#include <string>

namespace zorv {

/// The time now, RFC 3339 in UTC, to the second: "2026-12-16T23:59:59Z".
std::string NowRFC3339();

}  // namespace zorv
