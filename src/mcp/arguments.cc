#include "mcp/arguments.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "command/bind.h"
#include "mcp/route_traits.h"
#include "mcp/tools.h"

namespace zorv::mcp {

namespace {

using json = nlohmann::json;

bool Skipped(const routes::Param& p) {
  return p.name == "watch" && p.in == routes::ParamIn::kLocal;
}

std::string PathOf(const routes::Param& p) {
  return std::string(p.dotted.empty() ? p.name : p.dotted);
}

std::string KindOf(const json& v) {
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "true or false";
  return "a number";
}

Err WrongShape(std::string_view name, std::string_view wanted, const json& got,
               std::string_view help) {
  return NewSyntaxError(fmt::format("{} takes {}, not {}.", name, wanted, KindOf(got)),
                        std::string(help));
}

// The names one level of the arguments takes, `prefix` being the path to that level (empty
// for the top), each once and in the table's order; an object of named members shows them.
std::vector<std::string> NamesAt(const std::vector<std::string>& known, const std::string& prefix,
                                 bool withMembers) {
  std::vector<std::string> names;
  const size_t from = prefix.empty() ? 0 : prefix.size() + 1;
  for (const auto& n : known) {
    if (!prefix.empty() &&
        !(n.size() > from && n.compare(0, prefix.size(), prefix) == 0 && n[prefix.size()] == '.')) {
      continue;
    }
    const std::string name = n.substr(from, n.find('.', from) - from);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (!withMembers) return names;
  for (auto& name : names) {
    const std::string path = prefix.empty() ? name : prefix + "." + name;
    auto members = NamesAt(known, path, false);
    if (!members.empty()) {
      name = fmt::format("{} (an object of {})", name, fmt::join(members, ", "));
    }
  }
  return names;
}

bool IsParent(const std::vector<std::string>& known, const std::string& path) {
  return std::any_of(known.begin(), known.end(), [&path](const std::string& n) {
    return n.size() > path.size() && n.compare(0, path.size(), path) == 0 && n[path.size()] == '.';
  });
}

// A dotted key such as "budget.maxCredits" reads like the member of an object, but it is one
// key: taken as the path it looks like, the cap it carries would be dropped without a word.
Err UnknownArgument(const std::string& key, const std::string& prefix,
                    const std::vector<std::string>& known, const routes::Route& r) {
  const std::string where = prefix.empty() ? ToolName(r) : prefix;
  const std::string wrong = fmt::format("{} doesn't take {}.", where, Quote(key));
  const std::string path = prefix.empty() ? key : prefix + "." + key;
  if (key.find('.') != std::string::npos &&
      (std::find(known.begin(), known.end(), path) != known.end() || IsParent(known, path))) {
    std::string nested = "…";
    std::string_view rest = key;
    std::vector<std::string_view> parts;
    for (size_t dot; (dot = rest.find('.')) != std::string_view::npos;
         rest.remove_prefix(dot + 1)) {
      parts.push_back(rest.substr(0, dot));
    }
    parts.push_back(rest);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      nested = fmt::format(
          "{{{}: {}}}", json(std::string(*it)).dump(-1, ' ', false, json::error_handler_t::replace),
          nested);
    }
    return NewSyntaxError(
        wrong, fmt::format("A name with a dot is not a path into an object. Write it nested: {}.",
                           nested));
  }
  const auto names = NamesAt(known, prefix, true);
  const std::string takes = prefix.empty() ? "It takes" : fmt::format("{} takes", prefix);
  return NewSyntaxError(wrong, fmt::format("{}: {}.", takes, fmt::join(names, ", ")), "",
                        Nearest(key, NamesAt(known, prefix, false)));
}

// Every argument must be one the tool takes, by its exact name, at every level of nesting.
Err CheckKnown(const json& obj, const std::string& prefix, const std::vector<std::string>& known,
               const routes::Route& r) {
  for (const auto& [k, v] : obj.items()) {
    const std::string path = prefix.empty() ? k : prefix + "." + k;
    const bool name = !k.empty() && k.find('.') == std::string::npos;
    if (name && std::find(known.begin(), known.end(), path) != known.end()) continue;
    if (name && IsParent(known, path)) {
      if (v.is_null()) continue;
      if (!v.is_object()) return WrongShape(path, "an object", v, "");
      if (Err e = CheckKnown(v, path, known, r)) return e;
      continue;
    }
    return UnknownArgument(k, prefix, known, r);
  }
  return {};
}

// Far more than any one call can use (a batch takes 5,000 targets): a list past it is a
// mistake or an attack on memory, refused before any copy of it is made.
constexpr size_t kMaxListItems = 10'000;
constexpr std::string_view kMaxListItemsText = "10,000";

// A list given as a JSON array, as comma-separated text, or as an array or object inside a
// JSON argument, counted without splitting it.
Err TooLong(const std::string& name, const json& v) {
  size_t items = 0;
  if (v.is_structured()) {
    items = v.size();
  } else if (v.is_string()) {
    const auto& t = v.get_ref<const std::string&>();
    items = static_cast<size_t>(std::count(t.begin(), t.end(), ',')) + 1;
  }
  if (items <= kMaxListItems) return {};
  return NewSyntaxError(
      fmt::format("{} has more than {} items.", name, kMaxListItemsText),
      fmt::format("Give {} at most {} items, and split the work into several calls.", name,
                  kMaxListItemsText));
}

// Leaving a list out is how a tool is told "all"; an empty one is most likely a list that
// came out empty upstream, and must not widen the call to everything.
Err CheckList(const routes::Param& p, const json& v) {
  const std::string name = PathOf(p);
  if (Err e = TooLong(name, v)) return e;
  auto blank = [](const json& e) {
    return e.is_string() &&
           e.get_ref<const std::string&>().find_first_not_of(", \t\r\n") == std::string::npos;
  };
  const bool empty =
      v.is_string() ? blank(v) : v.is_array() && std::all_of(v.begin(), v.end(), blank);
  if (!empty) return {};
  return NewSyntaxError(fmt::format("{} is an empty list.", name),
                        fmt::format("Give at least one item, or leave {} out to mean all.", name));
}

// A cap on credits works the way the route's own budget does: it is the budget when none is
// given, and it bounds one that is given. A budget the cap cannot bound is refused rather than
// passed on: the service reads a negative one as "no limit".
Err CapBudget(const routes::Param& budget, int64_t cap, json& args) {
  const std::string name = PathOf(budget);
  const json* v = command::ValueAt(args, name);
  if (v == nullptr) {
    command::SetValueAt(args, name, cap);
    return {};
  }
  if (!v->is_number_integer() || v->get<int64_t>() < 1) {
    return NewSyntaxError(
        fmt::format("{} takes a whole number of credits from 1 to {}, not {}.", name, cap,
                    command::GivenText(*v)),
        fmt::format("This server lets one call spend at most {} credits. Leave {} out to use "
                    "that cap, or give a smaller whole number.",
                    cap, name));
  }
  if (v->get<int64_t>() > cap) command::SetValueAt(args, name, cap);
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
    if (!Skipped(p)) known.push_back(PathOf(p));
  }
  if (Err e = CheckKnown(args, "", known, r)) return e;

  json values = args;
  if (ReadsLocalFile(r) && !r.args.empty()) {
    // The path is resolved inside the upload root before anything else reads it.
    const std::string name(r.args[0]);
    if (auto it = values.find(name); it != values.end() && it->is_string()) {
      auto real = fences.UploadPath(it->get<std::string>());
      if (!real) return real.error();
      *it = std::move(*real);
    }
  }
  for (const auto& p : r.params) {
    if (Skipped(p)) continue;
    const json* v = command::ValueAt(values, PathOf(p));
    if (p.name == "out" && WritesFiles(r)) {
      if (v != nullptr && !v->is_string()) return WrongShape("out", "a folder name", *v, "");
      auto folder = fences.DownloadFolder(v != nullptr ? v->get<std::string>() : "");
      if (!folder) return folder.error();
      command::SetValueAt(values, "out", std::move(*folder));
      continue;
    }
    if (v == nullptr) continue;
    if (IsList(p)) {
      if (Err e = CheckList(p, *v)) return e;
    } else if (IsJSON(p) && v->is_structured()) {
      if (Err e = TooLong(PathOf(p), *v)) return e;
    }
  }
  if (const routes::Param* budget = BudgetParam(r); budget != nullptr && maxCredits) {
    if (Err e = CapBudget(*budget, *maxCredits, values)) return e;
  }
  return command::Bind(r, std::move(values));
}

}  // namespace zorv::mcp
