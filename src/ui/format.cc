/*
 * Turns reply JSON into aligned display lines. RenderData parses the text and RenderDecoded first
 * refuses documents nested too deep, then picks one of three layouts: an indented scalar, an id
 * list, or a table of rows. Rows and list items go through ScalarAt, which recurses into arrays up
 * to kShownDepth and shows objects by label and id. Commas, Humanize, Wrap and Indent are the
 * shared text helpers the other screens use.
 */
#include "ui/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/json_read.h"
#include "base/json_text.h"

namespace zorv::ui {

namespace {

using nlohmann::json;

// Lists show at most this many items; the rest are counted in a trailing "… and N more".
constexpr size_t kShownItems = 6;
// Deeper documents are refused the way a JSON reader with the usual nesting limit refuses
// them; the formatters below recurse, and this keeps them off the end of the stack.
constexpr size_t kMaxDepth = 10000;
// Lists inside lists are shown this many levels deep, then as "…": the short form recurses.
constexpr size_t kShownDepth = 8;

std::string ScalarAt(const json& v, size_t depth);

// Walks with an explicit stack so the depth check itself cannot overflow the call stack. The root
// has depth 1 and only arrays and objects are checked, so 20000 nested arrays are refused.
bool TooDeep(const json& root) {
  std::vector<std::pair<const json*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth > kMaxDepth) return true;
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

// Always yields at least one piece: "" gives {""} and "a\n" gives {"a", ""}, which is why Indent
// prefixes an empty last line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Doubles outside the int64 range are caught before the cast, which would be undefined.
bool WholeInt64(double f, int64_t* out) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The negated range test also rejects NaN, for which every comparison is false. The range is
  // half-open, so -2^63 is accepted and 2^63 is not.
  if (!(f >= -kLimit && f < kLimit) || f != std::trunc(f)) return false;
  *out = static_cast<int64_t>(f);
  return true;
}

// Signed integers and unsigned ones that fit int64 are grouped directly. Others go through double:
// whole values in range are grouped, anything else uses ShortestG, e.g. uint64 max gives
// "1.8446744073709552e+19".
std::string Number(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return Commas(v.get<int64_t>());
  if (v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<int64_t>::max()) {
    return Commas(static_cast<int64_t>(v.get<uint64_t>()));
  }
  const double f = v.get<double>();
  int64_t n = 0;
  if (WholeInt64(f, &n)) return Commas(n);
  return ShortestG(f);
}

// Nested lists flatten into the same comma list, e.g. [[1,2],[3]] gives "1, 2, 3". More than six
// items are prefixed with the count, e.g. "8 — a, b, c, d, e, f, … and 2 more".
std::string Array(const json& v, size_t depth) {
  if (depth >= kShownDepth) return "…";
  std::vector<std::string> items;
  for (size_t i = 0; i < v.size() && i < kShownItems; ++i) {
    items.push_back(ScalarAt(v[i], depth + 1));
  }
  if (v.size() > kShownItems) items.push_back(fmt::format("… and {} more", v.size() - kShownItems));
  const std::string joined = Join(items, ", ");
  if (v.size() <= kShownItems) return joined;
  return fmt::format("{} — {}", v.size(), joined);
}

// The label is the first non-empty title, name or label; label and id are joined by two spaces.
// With neither, the object is shown as compact JSON.
std::string Object(const json& v) {
  const std::string label = FirstString(v, {"title", "name", "label"});
  const std::string id = FirstString(v, {"id"});
  if (!label.empty() && !id.empty()) return label + "  " + id;
  if (!label.empty()) return label;
  if (!id.empty()) return id;
  std::string compact = CompactJSON(v);
  return compact.empty() ? "—" : compact;
}

// The header is "N ids", with " (of T)" appended only when the total differs from N. A non-integer
// total is truncated, so 2.9 with two ids adds nothing. A non-numeric total is ignored.
std::string IdList(const json& obj, const json& ids) {
  const auto count = static_cast<int64_t>(ids.size());
  std::string out = fmt::format("  {} ids", count);
  if (auto total = obj.find("total"); total != obj.end() && total->is_number()) {
    int64_t whole = 0;
    if (total->is_number_integer() && !total->is_number_unsigned()) {
      whole = total->get<int64_t>();
    } else {
      const double t = std::trunc(total->get<double>());
      // A truncated total outside the int64 range is shown as int64 max.
      whole = WholeInt64(t, &whole) ? whole : std::numeric_limits<int64_t>::max();
    }
    if (whole != count) out += fmt::format(" (of {})", whole);
  }
  out.reserve(out.size() + ids.size() * 24);
  for (const auto& id : ids) {
    out += "\n    ";
    if (id.is_string()) {
      out += id.get_ref<const std::string&>();
    } else {
      // Non-string ids use DefaultForm, e.g. null shows as "<nil>".
      out += DefaultForm(id);
    }
  }
  return out;
}

// Rows come from every key except items and steps, in raw-key order, with humanized labels padded
// to the widest label. A non-empty items array adds a final row with only its count.
std::string Table(const json& obj) {
  std::vector<std::pair<std::string, const json*>> rows;
  size_t width = 0;
  // Object keys are held in ascending byte order already.
  for (const auto& [key, val] : obj.items()) {
    if (key == "items" || key == "steps") continue;
    std::string h = Humanize(key);
    width = std::max(width, h.size());
    rows.emplace_back(std::move(h), &val);
  }
  std::vector<std::string> lines;
  for (const auto& [h, val] : rows) {
    lines.push_back(fmt::format("  {}  {}", PadRight(h, width), Scalar(*val)));
  }
  if (auto items = obj.find("items"); items != obj.end() && items->is_array() && !items->empty()) {
    lines.push_back(fmt::format("  {}  {}", PadRight("items", width), items->size()));
  }
  // Only the last row's trailing newlines are removed, e.g. {"a": "x\n\n"} gives "  a  x"; line
  // breaks inside earlier rows stay.
  std::string out = Join(lines, "\n");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Null, and any other type not listed, gives "—"; strings come back unchanged, including their
// spaces.
std::string ScalarAt(const json& v, size_t depth) {
  switch (v.type()) {
    case json::value_t::boolean:
      return v.get<bool>() ? "yes" : "no";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return Number(v);
    case json::value_t::string:
      return v.get<std::string>();
    case json::value_t::array:
      return Array(v, depth);
    case json::value_t::object:
      return Object(v);
    default:
      return "—";
  }
}

}  // namespace

// A parse failure is a discarded value, which renders as empty text.
std::string RenderData(std::string_view raw) {
  const json v = ReadJSON(raw);
  if (v.is_discarded()) return "";
  return RenderDecoded(v);
}

std::string RenderDecoded(const json& v) {
  if (TooDeep(v)) return "";
  // A non-object top level is indented line by line. An "ids" array takes precedence over every
  // other key; an "ids" that is not an array is an ordinary row.
  if (!v.is_object()) return Indent(Scalar(v), "  ");
  if (auto ids = v.find("ids"); ids != v.end() && ids->is_array()) return IdList(v, *ids);
  return Table(v);
}

std::string Scalar(const json& v) { return ScalarAt(v, 0); }

// Values that are not strings or are empty are passed over, e.g. {"title": "", "label": "l"} gives
// "l".
std::string FirstString(const json& obj, std::initializer_list<std::string_view> keys) {
  if (!obj.is_object()) return "";
  for (auto key : keys) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return "";
}

// Only ASCII capitals after the first byte split, so "URL" becomes "U r l" and "Title" stays
// "Title"; digits never split.
std::string Humanize(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (i > 0 && c >= 'A' && c <= 'Z') {
      out += ' ';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// The sign is split off the formatted text rather than negating the number, so int64 min works
// without overflow.
std::string Commas(int64_t n) {
  const std::string s = fmt::format("{}", n);
  const bool neg = !s.empty() && s[0] == '-';
  const std::string_view digits = std::string_view(s).substr(neg ? 1 : 0);
  if (digits.size() <= 3) return s;
  std::string out = neg ? "-" : "";
  // The size of the first group: 7 digits give 1, so 1234567 becomes "1" then ",234" and ",567".
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += ',';
    out += digits.substr(i, 3);
  }
  return out;
}

// Each source line is split at runs of white space and packed greedily. An empty source line stays
// an empty line. The width compares bytes, not characters. E.g. "a bb ccc" at width 4 gives "a bb"
// (4 bytes) then "ccc".
std::string Wrap(std::string_view text, int width, std::string_view prefix) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(text)) {
    const auto words = Fields(line);
    if (words.empty()) {
      lines.emplace_back();
      continue;
    }
    std::string cur(words[0]);
    for (size_t i = 1; i < words.size(); ++i) {
      if (static_cast<int64_t>(cur.size() + 1 + words[i].size()) <= width) {
        cur += ' ';
        cur += words[i];
      } else {
        lines.push_back(std::move(cur));
        cur = std::string(words[i]);
      }
    }
    lines.push_back(std::move(cur));
  }
  // The prefix is part of the separator, so it starts only the lines after the first, blank ones
  // included.
  return Join(lines, "\n" + std::string(prefix));
}

// Every piece from SplitLines gets the prefix, so empty text gives just the prefix.
std::string Indent(std::string_view text, std::string_view prefix) {
  std::string out;
  bool first = true;
  for (std::string_view line : SplitLines(text)) {
    if (!first) out += '\n';
    first = false;
    out += prefix;
    out += line;
  }
  return out;
}

}  // namespace zorv::ui
