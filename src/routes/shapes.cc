#include "routes/shapes.h"

#include <array>
#include <utility>
#include <vector>

#include "routes/patterns.h"

namespace zorv::routes {

namespace {

// Texts joined at compile time, so a shape can quote a pattern kept elsewhere and still sit in
// the constant table.
template <const std::string_view&... Parts>
constexpr auto Join() {
  std::array<char, (Parts.size() + ...)> out{};
  size_t i = 0;
  for (std::string_view part : {Parts...}) {
    for (char c : part) out[i++] = c;
  }
  return out;
}

constexpr std::string_view kPerTargetHead = R"({"type":"object","propertyNames":{"pattern":")";
constexpr std::string_view kPerTargetTail = R"("},"additionalProperties":{"type":"object"}})";
constexpr auto kPerTarget = Join<kPerTargetHead, kAnyIDPattern, kPerTargetTail>();

struct Row {
  std::string_view command;
  std::string_view param;
  std::string_view shape;     ///< JSON Schema text, for a JSON flag
  std::string_view fallback;  ///< JSON text of the default, or empty
};

// The shapes say what each flag's help and example say, no more: a value the service reads
// more closely is checked there.
constexpr Row kRows[] = {
    {"select", "kind", "", R"("shot")"},
    {"project set-brand-kit", "palette",
     R"({"type":"object","additionalProperties":{"type":"string"}})", ""},
    // Neither help nor example gives these two a shape: either kind of structure is let through.
    {"project set-brand-kit", "brandLock", R"({"type":["object","array"]})", ""},
    {"shot set-blocking", "pathSpline", R"({"type":["array","object"]})", ""},
    {"set add-object", "dimensions",
     R"({"type":"object","additionalProperties":{"type":"number"}})", ""},
    {"set update-object", "dimensions",
     R"({"type":"object","additionalProperties":{"type":"number"}})", ""},
    {"shot set-keyframes", "keyframes",
     R"({"type":"array","items":{"type":"object","properties":{"tMs":{"type":"integer"},)"
     R"("value":{}},"required":["tMs"]}})",
     ""},
    {"shot set-pattern", "overrides", R"({"type":"object"})", ""},
    {"shot set-style-preset", "paramOverrides", R"({"type":"object"})", ""},
    {"lock create", "targets",
     R"({"type":"array","minItems":1,"items":{"type":"object","properties":{"kind":{"enum":)"
     R"(["shot","scene","act","project"]},"id":{"type":"string"}},"required":["kind","id"]}})",
     ""},
    {"batch create", "params", R"({"type":"object"})", ""},
    {"batch create", "perTarget", std::string_view(kPerTarget.data(), kPerTarget.size()), ""},
    {"batch create", "mode", "", R"("execute")"},
    {"shot create", "count", "", "1"},
    {"estimate", "params", R"({"type":"object"})", ""},
    {"estimate", "compare", R"({"type":"array","items":{"type":"object"}})", ""},
};

const Row* Find(const Route& r, const Param& p) {
  const std::string command = r.Command();
  for (const auto& row : kRows) {
    if (row.command == command && row.param == p.name) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view ShapeOf(const Route& r, const Param& p) {
  const Row* row = Find(r, p);
  return row != nullptr ? row->shape : std::string_view();
}

bool FitsShapeType(const Route& r, const Param& p, const nlohmann::json& value,
                   std::string& wanted) {
  using json = nlohmann::json;
  const json shape = json::parse(ShapeOf(r, p), nullptr, false);
  const json type = shape.is_object() ? shape.value("type", json()) : json();
  std::vector<std::string> types;
  if (type.is_string()) types.push_back(type.get<std::string>());
  for (const auto& t : type.is_array() ? type : json::array()) {
    if (t.is_string()) types.push_back(t.get<std::string>());
  }
  wanted.clear();
  bool fits = types.empty();
  for (const auto& t : types) {
    static const std::pair<std::string_view, std::string_view> kWords[] = {
        {"object", "an object"}, {"array", "a list"},           {"string", "text"},
        {"number", "a number"},  {"integer", "a whole number"}, {"boolean", "true or false"}};
    for (const auto& [name, words] : kWords) {
      if (t == name) wanted += (wanted.empty() ? "" : " or ") + std::string(words);
    }
    fits = fits || (t == "object" && value.is_object()) || (t == "array" && value.is_array()) ||
           (t == "string" && value.is_string()) || (t == "number" && value.is_number()) ||
           (t == "integer" && value.is_number_integer()) || (t == "boolean" && value.is_boolean());
  }
  return fits;
}

std::string_view DefaultOf(const Route& r, const Param& p) {
  const Row* row = Find(r, p);
  return row != nullptr ? row->fallback : std::string_view();
}

}  // namespace zorv::routes
