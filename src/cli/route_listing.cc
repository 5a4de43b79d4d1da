/*
 * Writes the whole route table as one compact JSON array through the writer's raw output. Each
 * route becomes an object whose members come in a fixed order: command, method, path, endpoint,
 * family, credits, the optional texts, args, and then flags with one object per parameter. The
 * helpers append to one string, and each member is preceded by a comma, so every object must open
 * with a member written without one.
 */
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
void Str(std::string& out, std::string_view s) { out += CompactJSON(nlohmann::json(s)); }

// Appends ,"key":"value". The leading comma relies on a member already having been written in the
// same object.
void Member(std::string& out, std::string_view key, std::string_view value) {
  out += ',';
  Str(out, key);
  out += ':';
  Str(out, value);
}

void OptionalMember(std::string& out, std::string_view key, std::string_view value) {
  // Empty texts are left out rather than written as "".
  if (!value.empty()) Member(out, key, value);
}

void List(std::string& out, std::string_view key, const std::vector<std::string_view>& items) {
  // An empty list is omitted altogether; the items a and b give ,"args":["a","b"].
  if (items.empty()) return;
  out += ',';
  Str(out, key);
  out += ":[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    Str(out, items[i]);
  }
  out += ']';
}

std::string Trimmed(std::string s) { return TrimSpace(s); }

}  // namespace

Err DumpRoutes(const terminal::Writer& w) {
  std::string out = "[";
  bool first = true;
  for (const auto& r : routes::All()) {
    if (!first) out += ',';
    first = false;
    out += "{\"command\":";
    Str(out, Trimmed(r.Command()));
    Member(out, "method", r.method);
    Member(out, "path", r.path);
    Member(out, "endpoint", Trimmed(r.Endpoint()));
    Member(out, "family", routes::Name(r.family));
    Member(out, "credits", routes::Name(r.credits));
    OptionalMember(out, "batchable", r.batchable);
    OptionalMember(out, "corpus", r.corpus);
    OptionalMember(out, "blocked", r.blocked);
    OptionalMember(out, "example", r.example);
    List(out, "args", r.args);
    // "flags" is always written, as [] when the route has no parameters.
    out += ",\"flags\":[";
    for (size_t i = 0; i < r.params.size(); ++i) {
      const auto& p = r.params[i];
      if (i > 0) out += ',';
      out += "{\"flag\":";
      Str(out, p.Flag());
      Member(out, "name", p.name);
      Member(out, "type", routes::Name(p.type));
      List(out, "enum", p.enumValues);
      // "required" is always present as a boolean and closes the flag object.
      out += p.required ? ",\"required\":true}" : ",\"required\":false}";
    }
    out += "]}";
  }
  out += "]";
  w.Raw(out);
  return {};
}

}  // namespace zorv::cli
