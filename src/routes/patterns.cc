/*
 * Hand-written, anchored matchers for ids, numbers and ranges, built on a small cursor, Scan,
 * whose steps consume only what they match. Copying a cursor lets a caller try one alternative and
 * fall back to the copy, which is how IsRange forks three tries after its optional leading word.
 * IsID walks the text by index without Scan. Placeholders scans a path for brace-wrapped runs of
 * letters, and the id-name helpers defer to the kinds table in id_kinds.h.
 */
#include "routes/patterns.h"

#include <initializer_list>

#include "routes/id_kinds.h"

namespace zorv::routes {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(char c) { return IsLower(c) || (c >= 'A' && c <= 'Z'); }

// A cursor over the text; each step consumes what it matches and says whether it did.
struct Scan {
  std::string_view s;
  size_t i = 0;
  bool end() const { return i == s.size(); }
  void Spaces() {
    while (i < s.size() && IsSpace(s[i])) ++i;
  }
  bool Digits() {
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    // True only when at least one digit was consumed, so an empty run fails as \d+ would. A caller
    // that ignores the result gets \d* instead.
    return i > start;
  }
  bool Lit(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  bool OneOf(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) {
      ++i;
      return true;
    }
    return false;
  }
  bool RestIsSpace() {
    Spaces();
    return end();
  }
};

// The first alternative that matches wins; a word that is a prefix of a longer one is tried
// after it, and a failed word leaves the cursor where it was.
void OptionalWord(Scan& sc, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (sc.Lit(w)) return;
  }
}

}  // namespace

bool IsID(std::string_view s) {
  size_t i = 0;
  if (i >= s.size() || !IsLower(s[i])) return false;
  ++i;
  while (i < s.size() && (IsLower(s[i]) || IsDigit(s[i]))) ++i;
  // The first character outside [a-z0-9] must be the underscore. "shot_01_x" gets past this point,
  // but its second underscore then fails the loop below.
  if (i >= s.size() || s[i] != '_') return false;
  ++i;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!IsAlpha(s[i]) && !IsDigit(s[i])) return false;
  }
  return true;
}

bool IsNumber(std::string_view s) {
  Scan sc{s};
  sc.Spaces();
  // There is no backtracking. In "shots 12" the word "shot" is taken, then the "s" stops Digits
  // and the whole match fails.
  OptionalWord(sc, {"shot", "scene", "character", "act"});
  sc.Spaces();
  return sc.Digits() && sc.RestIsSpace();
}

bool IsRange(std::string_view s) {
  Scan head{s};
  head.Spaces();
  OptionalWord(head, {"shots", "shot", "scenes", "scene"});
  head.Spaces();

  // Each alternative starts from its own copy of head, so a failed try leaves nothing behind. The
  // trailing number is optional here, so "60-" and "12," pass.
  Scan a = head;  // \d+\s*[-,]\s*\d*
  if (a.Digits()) {
    a.Spaces();
    if (a.OneOf("-,")) {
      a.Spaces();
      a.Digits();
      if (a.RestIsSpace()) return true;
    }
  }
  Scan b = head;  // \d+(?:\s*,\s*\d+)+
  if (b.Digits()) {
    int groups = 0;
    for (;;) {
      // A comma not followed by digits restores the cursor to just after the last group. In
      // "12,19," the dangling comma is left in place and RestIsSpace rejects it.
      Scan save = b;
      b.Spaces();
      if (!b.Lit(",")) {
        b = save;
        break;
      }
      b.Spaces();
      if (!b.Digits()) {
        b = save;
        break;
      }
      ++groups;
    }
    // At least one comma group is needed, so a lone "12" matches none of the three alternatives:
    // it is a number, not a range.
    if (groups > 0 && b.RestIsSpace()) return true;
  }
  Scan c = head;  // last:\d+
  return c.Lit("last:") && c.Digits() && c.RestIsSpace();
}

bool IsIDName(std::string_view name) { return !IDStem(name).empty(); }

std::string_view IDPrefix(std::string_view name) {
  const IDKind* kind = IDKindOfArg(name);
  return kind != nullptr ? kind->prefix : std::string_view();
}

std::string IDPattern(std::string_view prefix) {
  if (prefix.empty()) return std::string(kAnyIDPattern);
  return "^" + std::string(prefix) + "_[A-Za-z0-9]+$";
}

std::vector<Placeholder> Placeholders(std::string_view path) {
  std::vector<Placeholder> out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '{') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < path.size() && IsAlpha(path[j])) ++j;
    // A match needs at least one letter with the closing brace right after them; otherwise only
    // the "{" is stepped over. So "{{id}" still yields a placeholder at offset 1, while "{a_b}"
    // and "{}" yield none.
    if (j > i + 1 && j < path.size() && path[j] == '}') {
      out.push_back({i, j + 1 - i, std::string(path.substr(i + 1, j - i - 1))});
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace zorv::routes
