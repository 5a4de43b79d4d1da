#include "mcp/arguments.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "command/bind_args.h"
#include "mcp/route_traits.h"
#include "mcp/tools.h"

namespace zorv::mcp {

namespace {

using json = nlohmann::json;
using Flags = decltype(command::Parsed::flags);
using Repeated = decltype(command::Parsed::repeated);

bool skipped(const routes::Param& p) {
  return p.name == "watch" && p.in == routes::ParamIn::kLocal;
}

std::string pathOf(const routes::Param& p) {
  return std::string(p.dotted.empty() ? p.name : p.dotted);
}

std::string kindOf(const json& v) {
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "true or false";
  return "a number";
}

Err wrongShape(std::string_view name, std::string_view wanted, const json& got,
               std::string_view help) {
  return NewSyntaxError(fmt::format("{} takes {}, not {}.", name, wanted, kindOf(got)),
                        std::string(help));
}

std::string wanted(const routes::Param& p) {
  if (IsInt(p)) return "a whole number";
  if (IsBool(p)) return "true or false";
  if (IsList(p)) return "a list of texts";
  return "text";
}

// Every argument must be one the tool takes, at every level of nesting.
Err checkKnown(const json& obj, const std::string& prefix, const std::vector<std::string>& known,
               const routes::Route& r) {
  for (const auto& [k, v] : obj.items()) {
    const std::string path = prefix.empty() ? k : prefix + "." + k;
    if (std::find(known.begin(), known.end(), path) != known.end()) continue;
    const bool parent = std::any_of(known.begin(), known.end(), [&path](const std::string& n) {
      return n.size() > path.size() && n.compare(0, path.size(), path) == 0 &&
             n[path.size()] == '.';
    });
    if (parent) {
      if (v.is_null()) continue;
      if (!v.is_object()) return wrongShape(path, "an object", v, "");
      if (Err e = checkKnown(v, path, known, r)) return e;
      continue;
    }
    std::vector<std::string> names;
    for (const auto& n : known) names.push_back(n);
    return NewSyntaxError(fmt::format("{} doesn't take {}.", ToolName(r), Quote(path)),
                          fmt::format("It takes: {}.", fmt::join(names, ", ")), "",
                          Nearest(path, names));
  }
  return {};
}

const json* lookup(const json& args, const std::string& path) {
  const json* cur = &args;
  std::string_view rest = path;
  for (;;) {
    size_t dot = rest.find('.');
    auto it = cur->find(std::string(rest.substr(0, dot)));
    if (it == cur->end() || it->is_null()) return nullptr;
    if (dot == std::string_view::npos) return &*it;
    if (!it->is_object()) return nullptr;
    cur = &*it;
    rest.remove_prefix(dot + 1);
  }
}

// Files one argument as the flag text (or texts) a command line would carry.
Err toFlag(const routes::Param& p, const json& v, Flags& flags, Repeated& repeated) {
  const std::string flag = p.Flag();
  const std::string name = pathOf(p);
  if (IsJSON(p)) {
    // Always the JSON itself: a text starting with "@" is a text here, never a file to read.
    flags[flag] = v.dump(-1, ' ', false, json::error_handler_t::replace);
    return {};
  }
  auto scalar = [&](const json& e) -> Result<std::string> {
    if (e.is_string()) return e.get<std::string>();
    if (e.is_boolean()) return std::string(e.get<bool>() ? "true" : "false");
    if (e.is_number()) return e.dump();
    return wrongShape(name, wanted(p), e, p.help);
  };
  // Leaving a list out is how a tool is told "all"; an empty one is most likely a list that
  // came out empty upstream, and must not widen the call to everything.
  auto blank = [](const std::string& t) {
    return t.find_first_not_of(", \t\r\n") == std::string::npos;
  };
  auto emptyList = [&] {
    return NewSyntaxError(
        fmt::format("{} is an empty list.", name),
        fmt::format("Give at least one item, or leave {} out to mean all.", name));
  };
  if (IsList(p) && v.is_string() && blank(v.get<std::string>())) return emptyList();
  if (IsList(p) && v.is_array()) {
    std::vector<std::string> items;
    for (const auto& e : v) {
      auto t = scalar(e);
      if (!t) return t.error();
      items.push_back(std::move(*t));
    }
    if (std::all_of(items.begin(), items.end(), blank)) return emptyList();
    flags[flag] = items.empty() ? "" : items.back();
    if (items.size() > 1) repeated[flag] = std::move(items);
    return {};
  }
  auto t = scalar(v);
  if (!t) return t.error();
  flags[flag] = std::move(*t);
  return {};
}

// A cap on credits works the way the route's own budget does: it is the budget when none is
// given, and it bounds one that is given. A budget the cap cannot bound is refused rather than
// passed on: the service reads a negative one as "no limit".
Err capBudget(const routes::Param& budget, int64_t cap, Flags& flags) {
  const std::string flag = budget.Flag();
  auto it = flags.find(flag);
  if (it == flags.end()) {
    flags[flag] = std::to_string(cap);
    return {};
  }
  auto n = command::Coerce(it->second, nullptr, budget);
  if (!n || !n->is_number_integer() || n->get<int64_t>() < 1) {
    const std::string name = pathOf(budget);
    return NewSyntaxError(
        fmt::format("{} takes a whole number of credits from 1 to {}, not {}.", name, cap,
                    Quote(it->second)),
        fmt::format("This server lets one call spend at most {} credits. Leave {} out to use "
                    "that cap, or give a smaller whole number.",
                    cap, name));
  }
  if (n->get<int64_t>() > cap) it->second = std::to_string(cap);
  return {};
}

}  // namespace

Result<command::Bound> BindArguments(const routes::Route& r, const json& given,
                                     const Fences& fences, std::optional<int64_t> maxCredits) {
  const json args = given.is_null() ? json::object() : given;
  if (!args.is_object()) {
    return NewSyntaxError(fmt::format("The arguments of {} must be an object.", ToolName(r)));
  }
  std::vector<std::string> known(r.args.begin(), r.args.end());
  for (const auto& p : r.params) {
    if (!skipped(p)) known.push_back(pathOf(p));
  }
  if (Err e = checkKnown(args, "", known, r)) return e;

  std::vector<std::string> words;
  for (size_t i = 0; i < r.args.size(); ++i) {
    const std::string name(r.args[i]);
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) break;  // positional binding says what is missing
    if (!it->is_string() && !it->is_number()) {
      return wrongShape(name, ReadsLocalFile(r) && i == 0 ? "a path" : "an id", *it, "");
    }
    std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    if (i == 0 && ReadsLocalFile(r)) {
      auto real = fences.UploadPath(text);
      if (!real) return real.error();
      text = std::move(*real);
    }
    words.push_back(std::move(text));
  }

  Flags flags;
  Repeated repeated;
  for (const auto& p : r.params) {
    if (skipped(p)) continue;
    const json* v = lookup(args, pathOf(p));
    if (p.name == "out" && WritesFiles(r)) {
      if (v != nullptr && !v->is_string()) return wrongShape("out", "a folder name", *v, "");
      auto folder = fences.DownloadFolder(v != nullptr ? v->get<std::string>() : "");
      if (!folder) return folder.error();
      flags[p.Flag()] = std::move(*folder);
      continue;
    }
    if (v == nullptr) continue;
    if (Err e = toFlag(p, *v, flags, repeated)) return e;
  }

  if (const routes::Param* budget = BudgetParam(r); budget != nullptr && maxCredits) {
    if (Err e = capBudget(*budget, *maxCredits, flags)) return e;
  }

  auto positional = command::BindArgs(words, r);
  if (!positional) return positional.error();
  auto b = command::BindFlags(flags, repeated, r);
  if (!b) return b.error();
  b->args = std::move(*positional);
  return b;
}

}  // namespace zorv::mcp
