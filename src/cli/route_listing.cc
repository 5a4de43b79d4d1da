#include "cli/route_listing.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "routes/route.h"

namespace zorv::cli {

namespace {

// Members are written in a fixed order, so the document is built by hand; every string goes
// through the same escaping as the tool's other compact JSON.
void str(std::string& out, std::string_view s) { out += CompactJSON(nlohmann::json(s)); }

void member(std::string& out, std::string_view key, std::string_view value) {
  out += ',';
  str(out, key);
  out += ':';
  str(out, value);
}

void optionalMember(std::string& out, std::string_view key, std::string_view value) {
  if (!value.empty()) member(out, key, value);
}

void list(std::string& out, std::string_view key, const std::vector<std::string_view>& items) {
  if (items.empty()) return;
  out += ',';
  str(out, key);
  out += ":[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    str(out, items[i]);
  }
  out += ']';
}

std::string trimmed(std::string s) { return TrimSpace(s); }

}  // namespace

Err dumpRoutes(const ui::Writer& w) {
  std::string out = "[";
  bool first = true;
  for (const auto& r : routes::All()) {
    if (!first) out += ',';
    first = false;
    out += "{\"command\":";
    str(out, trimmed(r.Command()));
    member(out, "method", r.Method);
    member(out, "path", r.Path);
    member(out, "endpoint", trimmed(r.Endpoint()));
    member(out, "family", routes::Name(r.Family));
    member(out, "credits", routes::Name(r.Credits));
    optionalMember(out, "batchable", r.Batchable);
    optionalMember(out, "corpus", r.Corpus);
    optionalMember(out, "blocked", r.Blocked);
    optionalMember(out, "example", r.Example);
    list(out, "args", r.Args);
    out += ",\"flags\":[";
    for (size_t i = 0; i < r.Params.size(); ++i) {
      const auto& p = r.Params[i];
      if (i > 0) out += ',';
      out += "{\"flag\":";
      str(out, p.Flag());
      member(out, "name", p.Name);
      member(out, "type", routes::Name(p.Type));
      list(out, "enum", p.Enum);
      out += p.Required ? ",\"required\":true}" : ",\"required\":false}";
    }
    out += "]}";
  }
  out += "]";
  w.Raw(out);
  return {};
}

}  // namespace zorv::cli
