#include "base/json_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace zorv {

// An invalid sequence is consumed one byte at a time so every bad byte is reported on its own.
Rune DecodeRune(std::string_view s, size_t i) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) return {c0, 1};
  size_t n = 0;
  int32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {-1, 1};
  }
  if (i + n > s.size()) return {-1, 1};
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return {-1, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

bool IsUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (r.cp < 0) return false;
    i += r.len;
  }
  return true;
}

namespace {

bool IsSpaceRune(int32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

struct Range {
  int32_t lo, hi;
};

// The code points that steer a terminal, reorder the text after them or show as nothing (the
// one classification behind IsControlRune, and so behind ShowControls, the download names and
// Quote): the C0 and C1 controls and DEL; every format character (zero-width spaces and
// joiners, direction marks, embeddings, overrides and isolates, the byte order mark, the
// invisible operators, tag characters); the line and paragraph separators; and the other code
// points Unicode says to draw as nothing (soft hyphen, combining grapheme joiner, Hangul
// fillers, variation selectors, the U+E0000 block). Each of them can make two texts that read
// alike differ, or carry text nobody sees.
constexpr Range kInvisible[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool InRanges(int32_t cp) {
  for (const auto& r : kInvisible) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return false;
}

// What "%q" escapes besides those: spaces other than the ASCII one, private use, surrogates
// (never valid UTF-8) and noncharacters, which print as a space, a box or nothing.
constexpr Range kUnprinted[] = {
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x202F, 0x202F},    {0x205F, 0x205F},
    {0x3000, 0x3000}, {0xD800, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xF0000, 0x10FFFF},
};

bool IsPrint(int32_t cp) {
  if (cp < 0x7F) return cp >= 0x20;
  if (InRanges(cp) || (cp & 0xFFFE) == 0xFFFE) return false;
  for (const auto& r : kUnprinted) {
    if (cp >= r.lo && cp <= r.hi) return false;
  }
  return true;
}

void AppendEscaped(std::string& out, int32_t cp) {
  switch (cp) {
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
  if (cp < 0x20 || cp == 0x7F) {
    out += fmt::format("\\x{:02x}", cp);
  } else if (cp < 0x10000) {
    out += fmt::format("\\u{:04x}", cp);
  } else {
    out += fmt::format("\\U{:08x}", cp);
  }
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// What ShowControls does at offset i of s: the bytes kept (0 when the byte is escaped).
size_t KeptAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x20 && c < 0x7F) return 1;
  if (c == '\n' || c == '\t') return 1;
  if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 1 : 0;
  if (c < 0x80) return 0;
  const Rune r = DecodeRune(s, i);
  return r.cp < 0 || IsControlRune(r.cp) ? 0 : r.len;
}

// Wide code points (two terminal columns): the East Asian wide and full-width blocks and the
// emoji planes.
bool IsWide(int32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Combining marks and zero-width code points take no column of their own.
bool IsZeroWidth(int32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xFE20 && cp <= 0xFE2F);
}

}  // namespace

bool IsControlRune(int32_t cp) { return cp >= 0 && InRanges(cp); }

size_t FirstControl(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t kept = KeptAt(s, i);
    if (kept == 0) return i;
    i += kept;
  }
  return std::string_view::npos;
}

std::string ShowControls(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    if (const size_t kept = KeptAt(s, i); kept > 0) {
      out.append(s.substr(i, kept));
      i += kept;
      continue;
    }
    const Rune r = DecodeRune(s, i);
    if (r.cp >= 0x10000) {
      out += fmt::format("\\U{:08x}", r.cp);
      i += r.len;
    } else if (r.cp >= 0x80) {
      out += fmt::format("\\u{:04x}", r.cp);
      i += r.len;
    } else {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

size_t FitColumns(std::string_view s, size_t columns) {
  size_t used = 0;
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    const size_t w = r.cp < 0 ? 1 : IsZeroWidth(r.cp) ? 0 : IsWide(r.cp) ? 2 : 1;
    if (used + w > columns) return i;
    used += w;
    i += r.len;
  }
  return s.size();
}

std::string ShortestG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  int exp = 0;
  const char* expBegin = sci.data() + e + 1;
  if (*expBegin == '+') ++expBegin;
  std::from_chars(expBegin, sci.data() + sci.size(), exp);
  if (exp < -4 || exp >= 6) return std::string(sci);

  std::string out;
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c == '-') {
      out += c;
    } else if (c != '.') {
      digits += c;
    }
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  const auto intLen = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
  } else {
    out += digits.substr(0, intLen);
    out += '.';
    out += digits.substr(intLen);
  }
  return out;
}

namespace {

using json = nlohmann::json;

// One array or object being written by the walks below, which keep their own stack instead of
// recursing: a reply may nest as deep as the reader allows, far past what a thread's stack
// holds in frames.
struct Open {
  const json* v;
  json::const_iterator next;
};

// Writes `v` through `leaf`, `open`, `between` and `close`, depth first, without recursion.
// `open(v)` writes what starts an array or object, `between(parent, it, first)` what goes
// before the member at `it`, `close(v)` what ends it.
template <class Leaf, class OpenF, class Between, class Close>
void Walk(const json& root, Leaf leaf, OpenF open, Between between, Close close) {
  std::vector<Open> stack;
  auto enter = [&](const json& v) {
    if (!v.is_structured()) {
      leaf(v);
      return;
    }
    open(v);
    stack.push_back({&v, v.cbegin()});
  };
  enter(root);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.v->cend()) {
      close(*top.v);
      stack.pop_back();
      continue;
    }
    const auto it = top.next++;
    between(*top.v, it, it == top.v->cbegin());
    enter(*it);  // may grow the stack: `top` is not used after this
  }
}

}  // namespace

std::string DefaultForm(const nlohmann::json& v) {
  std::string out;
  Walk(
      v,
      [&out](const json& leaf) {
        switch (leaf.type()) {
          case json::value_t::null:
            out += "<nil>";
            return;
          case json::value_t::boolean:
            out += leaf.get<bool>() ? "true" : "false";
            return;
          case json::value_t::number_integer:
          case json::value_t::number_unsigned:
          case json::value_t::number_float:
            out += ShortestG(leaf.get<double>());
            return;
          case json::value_t::string:
            out += leaf.get_ref<const std::string&>();
            return;
          default:
            return;
        }
      },
      [&out](const json& open) { out += open.is_array() ? "[" : "map["; },
      [&out](const json& parent, json::const_iterator it, bool first) {
        if (!first) out += ' ';
        if (parent.is_object()) {
          out += it.key();
          out += ':';
        }
      },
      [&out](const json&) { out += ']'; });
  return out;
}

std::string CompactJSON(const nlohmann::json& v) {
  std::string s;
  const auto dump = [&s](const json& leaf) {
    s += leaf.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  try {
    Walk(
        v, dump, [&s](const json& open) { s += open.is_array() ? '[' : '{'; },
        [&s, &dump](const json& parent, json::const_iterator it, bool first) {
          if (!first) s += ',';
          if (parent.is_object()) {
            dump(json(it.key()));
            s += ':';
          }
        },
        [&s](const json& close) { s += close.is_array() ? ']' : '}'; });
  } catch (const json::exception&) {
    return "";
  }
  // These bytes only occur inside strings, so plain replacement cannot touch the structure;
  // the output is valid UTF-8, so E2 80 A8/A9 is always a whole code point.
  ReplaceAll(s, "<", "\\u003c");
  ReplaceAll(s, ">", "\\u003e");
  ReplaceAll(s, "&", "\\u0026");
  ReplaceAll(s, "\xE2\x80\xA8", "\\u2028");
  ReplaceAll(s, "\xE2\x80\xA9", "\\u2029");
  return s;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (r.cp < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    } else if (r.cp == '"' || r.cp == '\\') {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (IsPrint(r.cp)) {
      out.append(s.substr(i, r.len));
    } else {
      AppendEscaped(out, r.cp);
    }
    i += r.len;
  }
  return out + "\"";
}

std::string TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(kSpace);
  return std::string(s.substr(b, e - b + 1));
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).len) ++n;
  return n;
}

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  const size_t n = RuneCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (IsSpaceRune(r.cp)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

}  // namespace zorv
