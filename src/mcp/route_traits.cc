/*
 * Reads the route table's traits for zorv-mcp: each route's hints, credits and local-file use, and
 * each parameter's JSON Schema. Everything except the schema is a plain lookup on the route or its
 * hints. ParamSchema builds the schema from the parameter's type, shape, enum values, id pattern,
 * default and help.
 */
#include "mcp/route_traits.h"

#include "mcp/words.h"
#include "routes/hints.h"
#include "routes/patterns.h"
#include "routes/shapes.h"

namespace zorv::mcp {

using json = nlohmann::json;

bool IsLocalOnly(const routes::Route& r) { return r.family == routes::Family::kLocal; }

bool WritesFiles(const routes::Route& r) {
  // A route counts as writing files only if it has an "out" parameter that is taken locally; with
  // no "out" at all, it doesn't.
  const auto* out = r.Param("out");
  return out != nullptr && out->in == routes::ParamIn::kLocal;
}

bool ReadsLocalFile(const routes::Route& r) { return r.localPath; }

bool IsReadOnly(const routes::Route& r) {
  // HintsFor may give nullptr, and then every hint-based trait is false and Title is empty. So a
  // route without hints is never marked read-only.
  const auto* h = routes::HintsFor(r);
  // A question that spends credits changes the balance: a client that runs read-only tools
  // without asking must not run it.
  return h != nullptr && h->readOnly && !SpendsCredits(r);
}

bool IsDestructive(const routes::Route& r) {
  const auto* h = routes::HintsFor(r);
  return h != nullptr && h->destructive;
}

bool IsIdempotent(const routes::Route& r) {
  const auto* h = routes::HintsFor(r);
  return h != nullptr && h->idempotent;
}

bool IsOpenWorld(const routes::Route& r) {
  const auto* h = routes::HintsFor(r);
  return h != nullptr && h->openWorld;
}

std::string_view Title(const routes::Route& r) {
  const auto* h = routes::HintsFor(r);
  return h != nullptr ? h->title : std::string_view();
}

// Any value other than kFree counts as spending, but CreditsWord gives a word only for kSpends and
// kPolicy.
bool SpendsCredits(const routes::Route& r) { return r.credits != routes::Credits::kFree; }

std::string_view CreditsWord(const routes::Route& r) {
  if (r.credits == routes::Credits::kSpends) return "spends";
  if (r.credits == routes::Credits::kPolicy) return "may spend";
  return "";
}

const routes::Param* BudgetParam(const routes::Route& r) {
  for (const auto& p : r.params) {
    // Only an integer parameter named maxCredits counts as the budget; one of another type is
    // ignored.
    if (p.name == "maxCredits" && IsInt(p)) return &p;
  }
  return nullptr;
}

std::string Toolset(const routes::Route& r) {
  // Only ASCII capitals are lowered, so a family named "SELECT" gives "select".
  std::string s(routes::Name(r.family));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

const std::vector<std::string>& Toolsets() {
  static const std::vector<std::string> kSets = {"select", "upload",   "download",
                                                 "change", "generate", "manage"};
  return kSets;
}

bool IsList(const routes::Param& p) { return p.type == routes::ParamType::kList; }
bool IsJSON(const routes::Param& p) { return p.type == routes::ParamType::kJson; }
bool IsInt(const routes::Param& p) { return p.type == routes::ParamType::kInt; }
bool IsBool(const routes::Param& p) { return p.type == routes::ParamType::kBool; }

json SchemaType(const routes::Param& p) {
  if (IsInt(p)) return "integer";
  if (IsBool(p)) return "boolean";
  if (IsList(p)) return "array";
  if (IsJSON(p)) return nullptr;
  return "string";
}

json ParamSchema(const routes::Route& r, const routes::Param& p) {
  json s = json::object();
  if (IsJSON(p)) {
    // The table's shapes are fixed texts, checked by the tests; an unreadable one gives no
    // shape rather than a broken schema.
    s = json::parse(routes::ShapeOf(r, p), nullptr, false);
    // With exceptions off, a parse failure gives a discarded value, which is not an object. A
    // valid non-object shape, such as an array, is dropped the same way.
    if (!s.is_object()) s = json::object();
  } else {
    s["type"] = SchemaType(p);
  }
  json allowed = json::array();
  for (auto e : p.enumValues) allowed.push_back(std::string(e));
  // The id pattern applies to a list's items, or else to a string parameter. On a plain parameter,
  // enum values take its place.
  const bool ids = routes::IsIDName(p.name) && (IsList(p) || SchemaType(p) == "string");
  const std::string pattern = routes::IDPattern(routes::IDPrefix(p.name));
  if (IsList(p)) {
    s["items"] = {{"type", "string"}};
    if (!allowed.empty()) s["items"]["enum"] = allowed;
    if (ids) s["items"]["pattern"] = pattern;
  } else if (!allowed.empty() && !IsInt(p) && !IsBool(p) && !IsJSON(p)) {
    s["enum"] = allowed;
  } else if (ids) {
    s["pattern"] = pattern;
  }
  if (auto d = routes::DefaultOf(r, p); !d.empty()) {
    // The default text is read as JSON, so "50" becomes the number 50. A text that isn't valid
    // JSON, like a bare word, adds no default.
    json v = json::parse(d, nullptr, false);
    if (!v.is_discarded()) s["default"] = std::move(v);
  }
  if (!p.help.empty()) s["description"] = InModelWords(p.help, &r);
  return s;
}

bool PagesRows(const routes::Route& r) {
  // Paging needs the "list" verb together with both a limit and a cursor parameter; with only one
  // of them, the tool doesn't page.
  return r.verb == "list" && r.Param("limit") != nullptr && r.Param("cursor") != nullptr;
}

}  // namespace zorv::mcp
