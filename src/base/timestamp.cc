/*
 * Formats the current UTC time, to the second, as an RFC 3339 string.
 */
#include "base/timestamp.h"

#include <ctime>

namespace zorv {

std::string NowRFC3339() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace zorv
