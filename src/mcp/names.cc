/*
 * Derives tool and argument names from routes. ToolName joins noun and verb; ToolFor looks the
 * words up and gives nothing for local routes. ArgumentFor prefers the given route's parameter,
 * then any route's, then the flag's own words.
 */
#include "mcp/names.h"

#include <algorithm>

namespace zorv::mcp {

namespace {

std::string Camel(std::string_view kebab) {
  std::string out;
  bool upper = false;
  for (char c : kebab) {
    if (c == '-') {
      // A hyphen raises the next letter only once something is written: "time-of-day" traces to
      // t,i,m,e, then O, f, then D, a, y, giving timeOfDay.
      upper = !out.empty();
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::string ToolName(const routes::Route& r) {
  std::string name(r.noun);
  if (!r.verb.empty()) name += "_" + std::string(r.verb);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::string ToolFor(std::string_view noun, std::string_view verb) {
  const routes::Route* r = routes::Lookup(noun, verb);
  if (r == nullptr || r->family == routes::Family::kLocal) return "";
  return ToolName(*r);
}

std::string ArgumentFor(std::string_view flag, const routes::Route* r) {
  auto name = [](const routes::Param& p) {
    return std::string(p.dotted.empty() ? p.name : p.dotted);
  };
  if (r != nullptr) {
    if (const auto* p = r->ByFlag(flag)) return name(*p);
  }
  for (const auto& route : routes::All()) {
    if (const auto* p = route.ByFlag(flag)) return name(*p);
  }
  // Leading hyphens are dropped before camel-casing, so "--foo-bar" becomes fooBar.
  return Camel(flag.substr(flag.find_first_not_of('-')));
}

}  // namespace zorv::mcp
