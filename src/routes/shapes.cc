/*
 * Checks a JSON value against the "type" keyword of a JSON flag's shape and spells the allowed
 * types out in words for a message. The shape text from ShapeOf is parsed, its type is gathered as
 * one string or a list of strings, and each gathered type both adds its words to `wanted` and may
 * mark the value as fitting.
 */
#include "routes/shapes.h"

#include <array>
#include <utility>
#include <vector>

#include "routes/patterns.h"

namespace zorv::routes {

bool FitsShapeType(const Route& r, const Param& p, const nlohmann::json& value,
                   std::string& wanted) {
  using json = nlohmann::json;
  // Parsing without exceptions turns unreadable shape text into a discarded value, which is not an
  // object, so no types are gathered and any value fits.
  const json shape = json::parse(ShapeOf(r, p), nullptr, false);
  // A shape with no "type" key yields null here, which is neither a string nor an array.
  const json type = shape.is_object() ? shape.value("type", json()) : json();
  std::vector<std::string> types;
  if (type.is_string()) types.push_back(type.get<std::string>());
  // A non-array type iterates an empty array; entries of a type list that are not strings are
  // skipped.
  for (const auto& t : type.is_array() ? type : json::array()) {
    if (t.is_string()) types.push_back(t.get<std::string>());
  }
  // Cleared first so text left in the caller's string never reaches the message.
  wanted.clear();
  // With no types named, everything fits and `wanted` stays empty.
  bool fits = types.empty();
  for (const auto& t : types) {
    static const std::pair<std::string_view, std::string_view> kWords[] = {
        {"object", "an object"}, {"array", "a list"},           {"string", "text"},
        {"number", "a number"},  {"integer", "a whole number"}, {"boolean", "true or false"}};
    for (const auto& [name, words] : kWords) {
      // For ["object","array"], "an object" goes in first, then " or a list", giving "an object or
      // a list"; a type outside this table adds no words.
      if (t == name) wanted += (wanted.empty() ? "" : " or ") + std::string(words);
    }
    // "number" also accepts whole numbers, since is_number holds for them, while "integer" accepts
    // only values parsed as integers, so 3.0 does not fit it.
    fits = fits || (t == "object" && value.is_object()) || (t == "array" && value.is_array()) ||
           (t == "string" && value.is_string()) || (t == "number" && value.is_number()) ||
           (t == "integer" && value.is_number_integer()) || (t == "boolean" && value.is_boolean());
  }
  return fits;
}

}  // namespace zorv::routes
