/*
 * Matches a request's method and path against the route table and turns its path ids, query text
 * and JSON body into one checked Call. The constructor splits every route path into segments once,
 * and Resolve compares the request's segments against those patterns. It then checks the
 * placeholder segments, converts each query member to its parameter's type, and checks body
 * members, including one level of dotted sub-members. It ends by checking required parameters. Any
 * failure returns a Fault with a remedy, and the Call's `in` object collects the accepted query
 * and body members under their top-level keys.
 */
#include "sandbox/handlers/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json_text.h"
#include "routes/patterns.h"
#include "routes/shapes.h"

namespace zorv::sandbox {

namespace {

using routes::Param;
using routes::Route;

// Segments after the leading slash. "/shots/{id}/cast" gives ["shots", "{id}", "cast"], a trailing
// slash adds an empty last segment, "/" gives [""], and an empty path gives no segments.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 1;  // past the leading "/"
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    out.emplace_back(
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// "{}" and other two-character texts don't count, so a placeholder has a name between its braces.
bool IsPlaceholder(const std::string& s) { return s.size() > 2 && s.front() == '{'; }

// The body key a parameter travels under: the first part of a dotted path, else its name.
std::string TopKey(const Param& p) {
  std::string_view k = p.dotted.empty() ? p.name : p.dotted;
  return std::string(k.substr(0, k.find('.')));
}

// Shared fallback remedy: it points at the route's CLI command.
std::string HelpHint(const Route& r) {
  return fmt::format("`zorv {} --help` lists the flags it takes.", r.Command());
}

Err UnknownParam(const Route& r, const std::string& name, std::string_view where) {
  std::string remedy = HelpHint(r);
  // This key is kept out of body matching, so sending it in the body lands here with a remedy
  // naming the header.
  if (name == "idempotencyKey") {
    remedy = "The idempotency key travels as the Idempotency-Key header, not in the body.";
  }
  return Fail(
      400, "unknown_parameter",
      fmt::format("ZORV doesn't take {} in the {} of {}.", Quote(name), where, r.Endpoint()),
      remedy, {{"parameter", name}, {"endpoint", r.Endpoint()}});
}

Err Invalid(const Route& r, const Param& p, std::string_view key, std::string_view why) {
  std::string remedy = p.help.empty() ? HelpHint(r) : std::string(p.help);
  // Allowed values replace the parameter's help text, e.g. values a and b give "It takes one of:
  // a, b."
  if (!p.enumValues.empty()) {
    std::string all;
    for (auto e : p.enumValues) all += (all.empty() ? "" : ", ") + std::string(e);
    remedy = fmt::format("It takes one of: {}.", all);
  }
  return Fail(400, "invalid_value", fmt::format("{} {}.", key, why), remedy,
              {{"parameter", std::string(key)}});
}

// An empty value list allows any value.
bool Allowed(const Param& p, const std::string& v) {
  return p.enumValues.empty() ||
         std::find(p.enumValues.begin(), p.enumValues.end(), v) != p.enumValues.end();
}

// Checks one JSON value against a parameter's type and allowed values.
Err CheckType(const Route& r, const Param& p, const json& v, std::string_view key) {
  if (p.type == routes::ParamType::kInt) {
    if (!v.is_number_integer()) return Invalid(r, p, key, "should be a whole number");
  } else if (p.type == routes::ParamType::kBool) {
    if (!v.is_boolean()) return Invalid(r, p, key, "should be true or false");
  } else if (p.type == routes::ParamType::kList) {
    // The list branch also checks each item against the allowed values; whole numbers, booleans
    // and types not named here skip any value check.
    if (v.is_null()) return {};  // an empty list, as the CLI sends it
    if (!v.is_array()) return Invalid(r, p, key, "should be a list of texts");
    for (const auto& item : v) {
      if (!item.is_string()) return Invalid(r, p, key, "should be a list of texts");
      if (!Allowed(p, item.get<std::string>())) {
        return Invalid(r, p, key, fmt::format("can't hold {}", Quote(item.get<std::string>())));
      }
    }
  } else if (p.type == routes::ParamType::kJson) {
    // A JSON value sent as the string that holds it is refused, as ZORV refuses it, rather
    // than read as nothing and the work done on defaults.
    std::string wanted;
    if (!v.is_null() && !routes::FitsShapeType(r, p, v, wanted)) {
      return Invalid(r, p, key, fmt::format("should be {}", wanted));
    }
  } else if (p.type == routes::ParamType::kString) {
    if (!v.is_string()) return Invalid(r, p, key, "should be a text");
    if (!Allowed(p, v.get<std::string>())) {
      return Invalid(r, p, key, fmt::format("can't be {}", Quote(v.get<std::string>())));
    }
  }
  return {};
}

// A query text turned into the JSON value its parameter's type calls for.
Result<json> FromQuery(const Route& r, const Param& p, const std::string& text) {
  // Lists split on commas, trim spaces and drop empty items, so "a, ,b" becomes ["a","b"]; whole
  // numbers must use up the text, so "12x" fails with used=2 and "" fails through the caught
  // exception; booleans must be exactly "true" or "false". The converted value then goes through
  // CheckType, so allowed values apply to query input too.
  json v;
  if (p.type == routes::ParamType::kList) {
    v = json::array();
    size_t start = 0;
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      std::string item = TrimSpace(
          text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!item.empty()) v.push_back(item);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (p.type == routes::ParamType::kInt) {
    size_t used = 0;
    try {
      v = std::stoll(text, &used);
    } catch (...) {
      used = 0;
    }
    if (used == 0 || used != text.size()) {
      return Invalid(r, p, p.name, fmt::format("takes a number, not {}", Quote(text)));
    }
  } else if (p.type == routes::ParamType::kBool) {
    if (text != "true" && text != "false") {
      return Invalid(r, p, p.name, fmt::format("takes true or false, not {}", Quote(text)));
    }
    v = text == "true";
  } else {
    v = text;
  }
  if (Err e = CheckType(r, p, v, p.name)) return e;
  return v;
}

// The upload request carries what the file is, besides the command's own flags.
bool IsUploadMember(const Route& r, const std::string& key) {
  // Only routes with a local file take these two extra members.
  return r.localPath && (key == "filename" || key == "sizeBytes");
}

Err CheckBody(const Route& r, const json& body, json& in) {
  for (const auto& [key, value] : body.items()) {
    if (IsUploadMember(r, key)) {
      // sizeBytes must be a whole number of at least 0; the members are stored as sent and bypass
      // the parameter table.
      bool ok = key == "filename" ? value.is_string()
                                  : value.is_number_integer() && value.get<int64_t>() >= 0;
      if (!ok) {
        return Fail(400, "invalid_value", fmt::format("{} has the wrong type.", key),
                    "filename is a text and sizeBytes a whole number of bytes.");
      }
      in[key] = value;
      continue;
    }
    const Param* match = nullptr;
    // The first body parameter whose top key matches claims the member, so "render" is claimed by
    // a parameter dotted "render.quality".
    for (const auto& p : r.params) {
      if (p.Where(r.method) == routes::ParamIn::kBody && p.name != "idempotencyKey" &&
          TopKey(p) == key) {
        match = &p;
        break;
      }
    }
    if (match == nullptr) return UnknownParam(r, key, "body");
    // A plain parameter checks the whole value; a dotted one requires an object and checks each
    // member against the parameter dotted "key.sub", where the last such parameter in the table
    // wins.
    if (match->dotted.empty()) {
      if (Err e = CheckType(r, *match, value, key)) return e;
    } else {
      if (!value.is_object()) {
        return Fail(400, "invalid_value", fmt::format("{} should be an object.", key), HelpHint(r),
                    {{"parameter", key}});
      }
      for (const auto& [sub, subValue] : value.items()) {
        std::string dotted = key + "." + sub;
        const Param* inner = nullptr;
        for (const auto& p : r.params) {
          if (p.dotted == dotted) inner = &p;
        }
        if (inner == nullptr) return UnknownParam(r, dotted, "body");
        if (Err e = CheckType(r, *inner, subValue, dotted)) return e;
      }
    }
    // The member is stored whole under its top key and overwrites a query member of the same name.
    in[key] = value;
  }
  return {};
}

Err Missing(const Route& r, const std::string& key, const std::string& flag) {
  return Fail(400, "missing_parameter", fmt::format("ZORV needs {} for this.", Quote(key)),
              fmt::format("Add {}. {}", flag, HelpHint(r)), {{"parameter", key}});
}

Err CheckRequired(const Route& r, const std::set<std::string>& fromPath, const json& in) {
  for (const auto& p : r.params) {
    const routes::ParamIn where = p.Where(r.method);
    // Only body and query parameters are checked here, and a dotted parameter counts as present
    // when its top key is, so its sub-member itself is not required. A null counts as missing.
    if (!p.required || (where != routes::ParamIn::kBody && where != routes::ParamIn::kQuery))
      continue;
    // Names taken from checked path segments are already supplied.
    if (p.name == "idempotencyKey" || fromPath.count(std::string(p.name))) continue;
    std::string key = TopKey(p);
    if (!in.contains(key) || in[key].is_null()) return Missing(r, key, p.Flag());
  }
  if (r.localPath) {
    for (const char* key : {"filename", "sizeBytes"}) {
      if (!in.contains(key)) return Missing(r, key, "the file");
    }
  }
  return {};
}

}  // namespace

Router::Router() {
  // Routes with no method are never routable and are skipped; placeholders are counted once here
  // so that Resolve can prefer literal matches.
  for (const auto& r : routes::All()) {
    if (r.method.empty()) continue;
    Pattern p{&r, Split(r.path)};
    p.placeholders =
        static_cast<int>(std::count_if(p.segments.begin(), p.segments.end(), IsPlaceholder));
    patterns_.push_back(std::move(p));
  }
}

Result<Call> Router::Resolve(std::string_view method, std::string_view path,
                             const std::multimap<std::string, std::string>& query,
                             std::string_view body, std::string idempotencyKey) const {
  auto segs = Split(path);
  const Pattern* best = nullptr;
  bool pathKnown = false;
  for (const auto& p : patterns_) {
    // A placeholder matches any non-empty segment and a literal segment matches only itself.
    if (p.segments.size() != segs.size()) continue;
    bool same = true;
    for (size_t i = 0; i < segs.size() && same; ++i) {
      same = IsPlaceholder(p.segments[i]) ? !segs[i].empty() : p.segments[i] == segs[i];
    }
    if (!same) continue;
    // Any shape match marks the path as known, so a path that exists under another method gives
    // 405 rather than 404.
    pathKnown = true;
    // Fewest placeholders wins: "/shots/cast" prefers a literal "cast" pattern (0) over "{id}"
    // (1). On a tie the strict less-than keeps the earlier table entry.
    if (p.route->method == method && (best == nullptr || p.placeholders < best->placeholders)) {
      best = &p;
    }
  }
  if (best == nullptr) {
    if (pathKnown) {
      return Fail(405, "method_not_allowed",
                  fmt::format("ZORV doesn't answer {} on {}.", method, path));
    }
    return Fail(404, "not_found", "ZORV doesn't have that.",
                "Check the path. `zorv routes` lists every endpoint.");
  }
  const Route& r = *best->route;
  Call call;
  call.route = &r;
  call.idempotencyKey = std::move(idempotencyKey);
  std::set<std::string> fromPath;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (!IsPlaceholder(best->segments[i])) continue;
    std::string name = best->segments[i].substr(1, best->segments[i].size() - 2);
    const Param* p = r.Param(name);
    // A placeholder with allowed values is a word checked like a string parameter and recorded as
    // supplied; any other placeholder must look like an id. Both kinds go into call.ids in path
    // order.
    if (p != nullptr && !p->enumValues.empty()) {
      if (Err e = CheckType(r, *p, segs[i], name)) return e;
      fromPath.insert(name);
    } else if (!routes::IsID(segs[i])) {
      return Fail(400, "invalid_id_format", fmt::format("{} isn't an id.", Quote(segs[i])),
                  "Ids look like shot_01H8N4. `zorv select --shot-range 12` turns a shot "
                  "number into its id.",
                  {{"value", segs[i]}});
    }
    call.ids.push_back(segs[i]);
  }
  // A repeated key is assigned once per value, so the last value in the multimap's order is kept.
  for (const auto& [key, text] : query) {
    const Param* p = r.Param(key);
    if (p == nullptr || p->Where(r.method) != routes::ParamIn::kQuery)
      return UnknownParam(r, key, "query");
    auto v = FromQuery(r, *p, text);
    if (!v) return v.error();
    call.in[key] = *v;
  }
  // GET bodies and whitespace-only bodies are ignored; the non-throwing parse marks bad JSON as
  // discarded rather than raising.
  if (method != "GET" && !TrimSpace(body).empty()) {
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      return Fail(400, "invalid_body", "The request body isn't a JSON object.",
                  "Send the members as one JSON object.");
    }
    if (Err e = CheckBody(r, parsed, call.in)) return e;
  }
  // Runs last, so a required member can come from the query, the body or the path.
  if (Err e = CheckRequired(r, fromPath, call.in)) return e;
  return call;
}

}  // namespace zorv::sandbox
