/*
 * Tests the flag shapes and defaults over the whole table from All() and over entries picked by
 * Lookup. They check that only JSON flags have a shape, which must be an object with a type; that
 * keys of a map by target id follow IDPattern; that FitsShapeType accepts and words types as
 * expected; and that every default parses as JSON agreeing with its flag's enum values and integer
 * type.
 */
#include "routes/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "routes/patterns.h"

namespace zorv::routes {
namespace {

using json = nlohmann::json;

TEST(Shapes, EveryJSONFlagHasAReadableShapeWithAType) {
  for (const auto& r : All()) {
    for (const auto& p : r.params) {
      SCOPED_TRACE(r.Command() + " " + std::string(p.name));
      const auto shape = ShapeOf(r, p);
      if (p.type != ParamType::kJson) {
        EXPECT_TRUE(shape.empty()) << "a shape for a flag that takes no JSON";
        continue;
      }
      // Parsed without exceptions, so a bad shape fails the assertion below instead of throwing
      // out of the test.
      const json s = json::parse(shape, nullptr, false);
      ASSERT_TRUE(s.is_object());
      EXPECT_TRUE(s.contains("type"));
    }
  }
}

TEST(Shapes, IDKeysFollowTheIDPattern) {
  // The keys of a map by target id are ids like any other: the shape must not drift from them.
  const Route* r = Lookup("batch", "create");
  ASSERT_NE(r, nullptr);
  const Param* p = r->Param("perTarget");
  ASSERT_NE(p, nullptr);
  const json s = json::parse(ShapeOf(*r, *p), nullptr, false);
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["propertyNames"]["pattern"], IDPattern(""));
}

TEST(Shapes, ValuesOfTheWrongTypeDoNotFit) {
  struct Case {
    std::string_view name, noun, verb, param;
    json value;
    bool fits;
    std::string_view wanted;
  };
  // The second case passes JSON text as a string: it does not fit an object, because the value is
  // checked as given and never parsed.
  const Case cases[] = {
      {"object", "batch", "create", "params", json::object(), true, "an object"},
      {"object as its text", "batch", "create", "params", R"({"quality":"draft"})", false,
       "an object"},
      {"list for an object", "batch", "create", "params", json::array(), false, "an object"},
      {"list", "estimate", "", "compare", json::array(), true, "a list"},
      {"either, a list", "project", "set-brand-kit", "brandLock", json::array(), true,
       "an object or a list"},
      {"either, a number", "project", "set-brand-kit", "brandLock", 3, false,
       "an object or a list"},
      {"no shape, anything", "shot", "set-posture", "posture", 3, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const Route* r = Lookup(c.noun, c.verb);
    ASSERT_NE(r, nullptr);
    const Param* p = r->Param(c.param);
    ASSERT_NE(p, nullptr);
    // Filled beforehand so each case also proves that FitsShapeType clears it; the no-shape case
    // must end with "".
    std::string wanted = "left over";
    EXPECT_EQ(FitsShapeType(*r, *p, c.value, wanted), c.fits);
    EXPECT_EQ(wanted, c.wanted);
  }
}

TEST(Shapes, DefaultsAreValuesOfTheirFlags) {
  struct Case {
    std::string_view noun, verb, param, want;
  };
  const Case cases[] = {
      {"select", "", "kind", R"("shot")"},
      {"batch", "create", "mode", R"("execute")"},
      {"shot", "create", "count", "1"},
      {"shot", "set-posture", "posture", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.param));
    const Route* r = Lookup(c.noun, c.verb);
    ASSERT_NE(r, nullptr);
    const Param* p = r->Param(c.param);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DefaultOf(*r, *p), c.want);
  }
  // Every default in the table must be JSON text, so "1" parses to an integer and "\"execute\"" to
  // the string execute.
  for (const auto& r : All()) {
    for (const auto& p : r.params) {
      const auto d = DefaultOf(r, p);
      if (d.empty()) continue;
      SCOPED_TRACE(r.Command() + " " + std::string(p.name));
      const json v = json::parse(d, nullptr, false);
      ASSERT_FALSE(v.is_discarded());
      // For a flag with enum values, the parsed default must be a string that is one of them.
      if (!p.enumValues.empty()) {
        EXPECT_NE(std::find(p.enumValues.begin(), p.enumValues.end(), v.get<std::string>()),
                  p.enumValues.end());
      }
      if (p.type == ParamType::kInt) {
        EXPECT_TRUE(v.is_number_integer());
      }
    }
  }
}

}  // namespace
}  // namespace zorv::routes
