/*
 * Renders text in double quotes for messages, so that what cannot be seen shows as an escape.
 * Quote steps through the input one code point at a time with DecodeRune. A byte that does not
 * start valid UTF-8 becomes \xNN and is consumed alone. A quote or backslash gets a leading
 * backslash, controls and invisible code points go through appendEscaped, and anything else is
 * copied as its original bytes.
 */
#include "shared/config/quote.h"

#include <fmt/format.h>

namespace zorv::shared {

Rune DecodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t width = 0;
  char32_t min = 0;
  char32_t r = 0;
  if ((b0 & 0xE0) == 0xC0) {
    width = 2, min = 0x80, r = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    width = 3, min = 0x800, r = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    width = 4, min = 0x10000, r = b0 & 0x07;
  } else {
    return {};
  }
  // A lead byte cut off by the end of the input, such as a lone \xc3, is invalid, so nothing is
  // read past the end.
  if (s.size() < width) return {};
  for (std::size_t i = 1; i < width; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {};
    r = (r << 6) | (b & 0x3F);
  }
  // Rejects overlong forms: for \xc0\xaf, r = 0x2F is below min 0x80, so the lead byte is escaped,
  // and \xaf is then decoded alone and escaped too.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {};
  return {r, width, true};
}

namespace {

// Code points that render as nothing or as blank space other than U+0020; shown escaped so
// that a quoted value shows exactly what was typed.
bool invisible(char32_t r) {
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202F) || (r >= 0x205F && r <= 0x206F) || r == 0x3000 ||
         r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB);
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (!r.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
    } else if (r.value == '"' || r.value == '\\') {
      out += '\\';
      out += static_cast<char>(r.value);
    } else if (r.value < 0x20 || r.value == 0x7F || invisible(r.value)) {
      appendEscaped(out, r.value);
    } else {
      out.append(s.substr(0, r.width));
    }
    s.remove_prefix(r.width);
  }
  out += '"';
  return out;
}

}  // namespace zorv::shared
