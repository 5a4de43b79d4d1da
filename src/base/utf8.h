// Byte offsets in UTF-8 text. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorv {

/// The start of the character that byte `at` of `s` falls in (`at` itself on a boundary), so
/// that `s.substr(0, CharStart(s, at))` never ends inside a character. `at` < `s.size()`.
inline size_t CharStart(std::string_view s, size_t at) {
  // Continuation bytes are 10xxxxxx.
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace zorv
