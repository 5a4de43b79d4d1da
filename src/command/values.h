// Argument values as both front ends hold them: read and written by dotted path, shown in a
// refusal, sent as query text. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zorv::command {

using json = nlohmann::json;

/// The value at a dotted path of argument values ("budget.maxCredits"); nullptr when it is
/// absent or null.
const json* ValueAt(const json& values, std::string_view path);
/// Sets the value at a dotted path, making the objects on the way.
void SetValueAt(json& values, std::string_view path, json value);

/// The caller's arguments as a refusal's fix shows them: a value nested deeper than a few
/// levels is left out (null), so that no refusal copies a deep document.
json FixArgs(const json& values);

/// The value as a query parameter's text: lists comma-joined, booleans as true/false.
std::string QueryString(const json& value);

/// A value as a refusal shows it: a text quoted, a number as written, "a list", "an object".
std::string GivenText(const json& value);

}  // namespace zorv::command
