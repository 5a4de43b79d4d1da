// Text helpers of the shared package: double-quoted, escaped renderings of user-supplied text
// for messages, and a UTF-8 decoder. Pure functions; thread-safe; no errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorv::shared {

/// `s` in double quotes with backslash escapes: quotes, backslashes, control characters,
/// invisible code points and bytes that are not UTF-8 are escaped; everything else stays as is.
std::string Quote(std::string_view s);

struct Rune {
  char32_t value = 0;
  std::size_t width = 1;  ///< bytes consumed; 1 for an invalid byte
  bool valid = false;
};

/// The first code point of `s` (which must not be empty). Overlong forms, surrogates and values
/// past U+10FFFF are invalid and consume one byte.
Rune DecodeRune(std::string_view s);

}  // namespace zorv::shared
