#include "mcp/bounded.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/json_text.h"
#include "base/url.h"

namespace zorv::mcp {

namespace {

using json = nlohmann::json;

// Applies `f` to every string in `v`, in place, with a stack of its own instead of recursion;
// true when `f` changed any.
template <class F>
bool eachString(json& v, const F& f) {
  bool changed = false;
  std::vector<json*> todo = {&v};
  while (!todo.empty()) {
    json* cur = todo.back();
    todo.pop_back();
    if (cur->is_string()) {
      changed = f(cur->get_ref<std::string&>()) || changed;
    } else if (cur->is_structured()) {
      for (auto& e : *cur) todo.push_back(&e);
    }
  }
  return changed;
}

}  // namespace

std::string Cut(std::string_view s, size_t cap) {
  if (s.size() <= cap) return std::string(s);
  size_t end = cap;
  // Back up to the start of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{} … [cut: {} more bytes]", s.substr(0, end), s.size() - end);
}

std::string Shown(std::string_view s, size_t cap) { return Cut(ShowControls(s), cap); }

std::string CutLines(std::string_view text, size_t cap) {
  std::string out;
  out.reserve(std::min(text.size(), cap * 4));
  for (;;) {
    const size_t nl = text.find('\n');
    out += Cut(text.substr(0, nl), cap);
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool CutStrings(json& v, size_t cap) {
  return eachString(v, [cap](std::string& s) {
    if (s.size() <= cap) return false;
    s = Cut(s, cap);
    return true;
  });
}

bool StripLinkSecrets(json& v) {
  return eachString(v, [](std::string& s) {
    if (s.find("://") == std::string::npos) return false;
    std::string plain = url::RedactURLs(s);
    if (plain == s) return false;
    s = std::move(plain);
    return true;
  });
}

}  // namespace zorv::mcp
