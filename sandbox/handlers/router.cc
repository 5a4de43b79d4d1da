#include "sandbox/handlers/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json_text.h"
#include "routes/patterns.h"

namespace zorv::sandbox {

namespace {

using routes::Param;
using routes::Route;

std::vector<std::string> split(std::string_view path) {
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

bool isPlaceholder(const std::string& s) { return s.size() > 2 && s.front() == '{'; }

// The body key a parameter travels under: the first part of a dotted path, else its name.
std::string topKey(const Param& p) {
  std::string_view k = p.Dotted.empty() ? p.Name : p.Dotted;
  return std::string(k.substr(0, k.find('.')));
}

std::string helpHint(const Route& r) {
  return fmt::format("`zorv {} --help` lists the flags it takes.", r.Command());
}

Err unknownParam(const Route& r, const std::string& name, std::string_view where) {
  std::string remedy = helpHint(r);
  if (name == "idempotencyKey") {
    remedy = "The idempotency key travels as the Idempotency-Key header, not in the body.";
  }
  return Fail(
      400, "unknown_parameter",
      fmt::format("ZORV doesn't take {} in the {} of {}.", Quote(name), where, r.Endpoint()),
      remedy, {{"parameter", name}, {"endpoint", r.Endpoint()}});
}

Err invalid(const Route& r, const Param& p, std::string_view key, std::string_view why) {
  std::string remedy = p.Help.empty() ? helpHint(r) : std::string(p.Help);
  if (!p.Enum.empty()) {
    std::string all;
    for (auto e : p.Enum) all += (all.empty() ? "" : ", ") + std::string(e);
    remedy = fmt::format("It takes one of: {}.", all);
  }
  return Fail(400, "invalid_value", fmt::format("{} {}.", key, why), remedy,
              {{"parameter", std::string(key)}});
}

bool allowed(const Param& p, const std::string& v) {
  return p.Enum.empty() || std::find(p.Enum.begin(), p.Enum.end(), v) != p.Enum.end();
}

// Checks one JSON value against a parameter's type and allowed values.
Err checkType(const Route& r, const Param& p, const json& v, std::string_view key) {
  if (p.Type == routes::ParamType::Int) {
    if (!v.is_number_integer()) return invalid(r, p, key, "should be a whole number");
  } else if (p.Type == routes::ParamType::Bool) {
    if (!v.is_boolean()) return invalid(r, p, key, "should be true or false");
  } else if (p.Type == routes::ParamType::List) {
    if (v.is_null()) return {};  // an empty list, as the CLI sends it
    if (!v.is_array()) return invalid(r, p, key, "should be a list of texts");
    for (const auto& item : v) {
      if (!item.is_string()) return invalid(r, p, key, "should be a list of texts");
      if (!allowed(p, item.get<std::string>())) {
        return invalid(r, p, key, fmt::format("can't hold {}", Quote(item.get<std::string>())));
      }
    }
  } else if (p.Type == routes::ParamType::String) {
    if (!v.is_string()) return invalid(r, p, key, "should be a text");
    if (!allowed(p, v.get<std::string>())) {
      return invalid(r, p, key, fmt::format("can't be {}", Quote(v.get<std::string>())));
    }
  }
  return {};
}

// A query text turned into the JSON value its parameter's type calls for.
Result<json> fromQuery(const Route& r, const Param& p, const std::string& text) {
  json v;
  if (p.Type == routes::ParamType::List) {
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
  } else if (p.Type == routes::ParamType::Int) {
    size_t used = 0;
    try {
      v = std::stoll(text, &used);
    } catch (...) {
      used = 0;
    }
    if (used == 0 || used != text.size()) {
      return invalid(r, p, p.Name, fmt::format("takes a number, not {}", Quote(text)));
    }
  } else if (p.Type == routes::ParamType::Bool) {
    if (text != "true" && text != "false") {
      return invalid(r, p, p.Name, fmt::format("takes true or false, not {}", Quote(text)));
    }
    v = text == "true";
  } else {
    v = text;
  }
  if (Err e = checkType(r, p, v, p.Name)) return e;
  return v;
}

// The upload request carries what the file is, besides the command's own flags.
bool isUploadMember(const Route& r, const std::string& key) {
  return r.LocalPath && (key == "filename" || key == "sizeBytes");
}

Err checkBody(const Route& r, const json& body, json& in) {
  for (const auto& [key, value] : body.items()) {
    if (isUploadMember(r, key)) {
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
    for (const auto& p : r.Params) {
      if (p.Where(r.Method) == routes::ParamIn::Body && p.Name != "idempotencyKey" &&
          topKey(p) == key) {
        match = &p;
        break;
      }
    }
    if (match == nullptr) return unknownParam(r, key, "body");
    if (match->Dotted.empty()) {
      if (Err e = checkType(r, *match, value, key)) return e;
    } else {
      if (!value.is_object()) {
        return Fail(400, "invalid_value", fmt::format("{} should be an object.", key), helpHint(r),
                    {{"parameter", key}});
      }
      for (const auto& [sub, subValue] : value.items()) {
        std::string dotted = key + "." + sub;
        const Param* inner = nullptr;
        for (const auto& p : r.Params) {
          if (p.Dotted == dotted) inner = &p;
        }
        if (inner == nullptr) return unknownParam(r, dotted, "body");
        if (Err e = checkType(r, *inner, subValue, dotted)) return e;
      }
    }
    in[key] = value;
  }
  return {};
}

Err missing(const Route& r, const std::string& key, const std::string& flag) {
  return Fail(400, "missing_parameter", fmt::format("ZORV needs {} for this.", Quote(key)),
              fmt::format("Add {}. {}", flag, helpHint(r)), {{"parameter", key}});
}

Err checkRequired(const Route& r, const std::set<std::string>& fromPath, const json& in) {
  for (const auto& p : r.Params) {
    const routes::ParamIn where = p.Where(r.Method);
    if (!p.Required || (where != routes::ParamIn::Body && where != routes::ParamIn::Query))
      continue;
    if (p.Name == "idempotencyKey" || fromPath.count(std::string(p.Name))) continue;
    std::string key = topKey(p);
    if (!in.contains(key) || in[key].is_null()) return missing(r, key, p.Flag());
  }
  if (r.LocalPath) {
    for (const char* key : {"filename", "sizeBytes"}) {
      if (!in.contains(key)) return missing(r, key, "the file");
    }
  }
  return {};
}

}  // namespace

Router::Router() {
  for (const auto& r : routes::All()) {
    if (r.Method.empty()) continue;
    Pattern p{&r, split(r.Path)};
    p.placeholders =
        static_cast<int>(std::count_if(p.segments.begin(), p.segments.end(), isPlaceholder));
    patterns_.push_back(std::move(p));
  }
}

Result<Call> Router::Resolve(std::string_view method, std::string_view path,
                             const std::multimap<std::string, std::string>& query,
                             std::string_view body, std::string idempotencyKey) const {
  auto segs = split(path);
  const Pattern* best = nullptr;
  bool pathKnown = false;
  for (const auto& p : patterns_) {
    if (p.segments.size() != segs.size()) continue;
    bool same = true;
    for (size_t i = 0; i < segs.size() && same; ++i) {
      same = isPlaceholder(p.segments[i]) ? !segs[i].empty() : p.segments[i] == segs[i];
    }
    if (!same) continue;
    pathKnown = true;
    if (p.route->Method == method && (best == nullptr || p.placeholders < best->placeholders)) {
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
    if (!isPlaceholder(best->segments[i])) continue;
    std::string name = best->segments[i].substr(1, best->segments[i].size() - 2);
    const Param* p = r.Param(name);
    if (p != nullptr && !p->Enum.empty()) {
      if (Err e = checkType(r, *p, segs[i], name)) return e;
      fromPath.insert(name);
    } else if (!routes::IsID(segs[i])) {
      return Fail(400, "invalid_id_format", fmt::format("{} isn't an id.", Quote(segs[i])),
                  "Ids look like shot_01H8N4. `zorv select --shot-range 12` turns a shot "
                  "number into its id.",
                  {{"value", segs[i]}});
    }
    call.ids.push_back(segs[i]);
  }
  for (const auto& [key, text] : query) {
    const Param* p = r.Param(key);
    if (p == nullptr || p->Where(r.Method) != routes::ParamIn::Query)
      return unknownParam(r, key, "query");
    auto v = fromQuery(r, *p, text);
    if (!v) return v.error();
    call.in[key] = *v;
  }
  if (method != "GET" && !TrimSpace(body).empty()) {
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      return Fail(400, "invalid_body", "The request body isn't a JSON object.",
                  "Send the members as one JSON object.");
    }
    if (Err e = checkBody(r, parsed, call.in)) return e;
  }
  if (Err e = checkRequired(r, fromPath, call.in)) return e;
  return call;
}

}  // namespace zorv::sandbox
