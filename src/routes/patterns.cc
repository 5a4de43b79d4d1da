#include "routes/patterns.h"

namespace zorv::routes {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAlpha(char c) { return isLower(c) || (c >= 'A' && c <= 'Z'); }

// A cursor over the text; each step consumes what it matches and says whether it did.
struct Scan {
  std::string_view s;
  size_t i = 0;
  bool end() const { return i == s.size(); }
  void spaces() {
    while (i < s.size() && isSpace(s[i])) ++i;
  }
  bool digits() {
    size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > start;
  }
  bool lit(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  bool oneOf(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) {
      ++i;
      return true;
    }
    return false;
  }
  bool restIsSpace() {
    spaces();
    return end();
  }
};

// The first alternative that matches wins; a word that is a prefix of a longer one is tried
// after it, and a failed word leaves the cursor where it was.
void optionalWord(Scan& sc, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (sc.lit(w)) return;
  }
}

}  // namespace

bool IsID(std::string_view s) {
  size_t i = 0;
  if (i >= s.size() || !isLower(s[i])) return false;
  ++i;
  while (i < s.size() && (isLower(s[i]) || isDigit(s[i]))) ++i;
  if (i >= s.size() || s[i] != '_') return false;
  ++i;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!isAlpha(s[i]) && !isDigit(s[i])) return false;
  }
  return true;
}

bool IsNumber(std::string_view s) {
  Scan sc{s};
  sc.spaces();
  optionalWord(sc, {"shot", "scene", "character", "act"});
  sc.spaces();
  return sc.digits() && sc.restIsSpace();
}

bool IsRange(std::string_view s) {
  Scan head{s};
  head.spaces();
  optionalWord(head, {"shots", "shot", "scenes", "scene"});
  head.spaces();

  Scan a = head;  // \d+\s*[-,]\s*\d*
  if (a.digits()) {
    a.spaces();
    if (a.oneOf("-,")) {
      a.spaces();
      a.digits();
      if (a.restIsSpace()) return true;
    }
  }
  Scan b = head;  // \d+(?:\s*,\s*\d+)+
  if (b.digits()) {
    int groups = 0;
    for (;;) {
      Scan save = b;
      b.spaces();
      if (!b.lit(",")) {
        b = save;
        break;
      }
      b.spaces();
      if (!b.digits()) {
        b = save;
        break;
      }
      ++groups;
    }
    if (groups > 0 && b.restIsSpace()) return true;
  }
  Scan c = head;  // last:\d+
  return c.lit("last:") && c.digits() && c.restIsSpace();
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
    while (j < path.size() && isAlpha(path[j])) ++j;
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
