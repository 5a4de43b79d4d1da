/*
 * Helpers on JSON argument values. They read and write by dotted path, copy arguments with
 * over-deep values replaced by null, and render a single value as refusal text or query text.
 */
#include "command/values.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/json_text.h"

namespace zorv::command {

const json* ValueAt(const json& values, std::string_view path) {
  const json* cur = &values;
  for (;;) {
    const size_t dot = path.find('.');
    // Each segment is looked up in turn: "budget.maxCredits" finds "budget", then "maxCredits"
    // within it. On a non-object, find returns end, so the result is nullptr.
    auto it = cur->find(std::string(path.substr(0, dot)));
    if (it == cur->end() || it->is_null()) return nullptr;
    if (dot == std::string_view::npos) return &*it;
    // A scalar partway along the path, such as {"budget":5}, ends the walk with nullptr.
    if (!it->is_object()) return nullptr;
    cur = &*it;
    path.remove_prefix(dot + 1);
  }
}

void SetValueAt(json& obj, std::string_view path, json value) {
  json* cur = &obj;
  for (;;) {
    const size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
      (*cur)[std::string(path)] = std::move(value);
      return;
    }
    json& next = (*cur)[std::string(path.substr(0, dot))];
    // A non-object on the way is replaced, so setting "a.b" on {"a":5} yields {"a":{"b":value}},
    // discarding the 5.
    if (!next.is_object()) next = json::object();
    cur = &next;
    path.remove_prefix(dot + 1);
  }
}

json FixArgs(const json& values) {
  // Depth is measured without recursion; only values a few levels deep are copied.
  constexpr size_t kMost = 8;
  auto shallow = [](const json& v) {
    std::vector<std::pair<const json*, size_t>> todo{{&v, 1}};
    while (!todo.empty()) {
      auto [at, depth] = todo.back();
      todo.pop_back();
      if (!at->is_structured()) continue;
      // Depth starts at 1 for the argument itself, and scalars are skipped before the check. So
      // eight nested arrays around a number are kept, while nine make the argument null.
      if (depth > kMost) return false;
      for (const auto& e : *at) todo.emplace_back(&e, depth + 1);
    }
    return true;
  };
  json out = json::object();
  // Input that is not an object gives an empty object.
  if (!values.is_object()) return out;
  for (const auto& [k, v] : values.items()) out[k] = shallow(v) ? v : json();
  return out;
}

std::string GivenText(const json& value) {
  if (value.is_string()) return Quote(value.get<std::string>());
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  if (value.is_null()) return "nothing";
  return value.dump();
}

std::string QueryString(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // Only integers are handled here; floats and other values go to DefaultForm.
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array() &&
      std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_string(); })) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      out += value[i].get<std::string>();
    }
    return out;
  }
  return DefaultForm(value);
}

}  // namespace zorv::command
