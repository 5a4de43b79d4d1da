/*
 * Tests BindArguments on real routes. Keys that are not exact argument names, dotted keys
 * included, are refused at their own level, with either a nested rewrite or the list of names. A
 * nested budget is capped by maxCredits. Objects or lists sent as strings, lists past the item
 * limit, and whole numbers given as text are refused with SyntaxErrors. Values at the limit and
 * JSON given as JSON bind.
 */
#include "mcp/arguments.h"

#include <gtest/gtest.h>

#include <string>

#include "base/syntax_error.h"

namespace zorv::mcp {
namespace {

using json = nlohmann::json;

// Fences with an empty upload root and the other roots under /nonexistent.
const Fences kNoFiles{.uploadRoot = "",
                      .downloadRoot = "/nonexistent/down",
                      .settings = "/nonexistent/cfg",
                      .credentials = "/nonexistent/cfg/credentials.json"};

// Binds against the route found by noun and verb. The cap is passed as maxCredits and is absent
// unless given.
Result<command::Bound> BindTool(const char* noun, const char* verb, const json& args,
                                std::optional<int64_t> cap = std::nullopt) {
  return BindArguments(*routes::Lookup(noun, verb), args, kNoFiles, cap);
}

// A render batch's arguments with `extra` added.
json BatchWith(const json& extra) {
  json a = {{"operation", "shot.render"}, {"selectionId", "sel_01H8N4"}};
  // update overwrites keys of the base, so a case could also replace operation or selectionId.
  a.update(extra);
  return a;
}

// A key that is not an argument's exact name is refused at its own level, before anything is
// bound: a dotted key would otherwise be read as the path it looks like and dropped.
TEST(BindArguments, RefusesEveryKeyThatIsNotAName) {
  struct Case {
    std::string name;
    json args;
    std::string wrong, expected;
  };
  // An empty expected text means only the wrong line is checked. "budget.maxCredits" matches a
  // known path and gets the nested rewrite, while "budget.max" matches none and gets the list of
  // names.
  const std::vector<Case> cases = {
      {"a dotted key", BatchWith({{"budget.maxCredits", 10}}),
       "batch_create doesn't take \"budget.maxCredits\".",
       "A name with a dot is not a path into an object. Write it nested: {\"budget\": "
       "{\"maxCredits\": …}}."},
      {"a dotted key of an object", BatchWith({{"notify.onComplete", true}}),
       "batch_create doesn't take \"notify.onComplete\".",
       "A name with a dot is not a path into an object. Write it nested: {\"notify\": "
       "{\"onComplete\": …}}."},
      {"a dotted key beside the nested form",
       BatchWith({{"budget", {{"maxCredits", 5}}}, {"budget.maxCredits", 1000}}),
       "batch_create doesn't take \"budget.maxCredits\".", ""},
      {"a dotted key that is no path", BatchWith({{"budget.max", 10}}),
       "batch_create doesn't take \"budget.max\".", ""},
      {"a look-alike", BatchWith({{"Budget", {{"maxCredits", 5}}}}),
       "batch_create doesn't take \"Budget\".", ""},
      {"an unknown key inside the object", BatchWith({{"budget", {{"maxCredit", 5}}}}),
       "budget doesn't take \"maxCredit\".", "budget takes: maxCredits, onExceed."},
      {"a dotted key inside the object", BatchWith({{"budget", {{"maxCredits.x", 5}}}}),
       "budget doesn't take \"maxCredits.x\".", "budget takes: maxCredits, onExceed."},
      {"an empty key", BatchWith({{"", 1}}), "batch_create doesn't take \"\".", ""},
      {"the object as a number", BatchWith({{"budget", 7}}),
       "budget takes an object, not a number.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case binds with a cap of 10, so each refusal must come from the key checks that run
    // before capping.
    auto b = BindTool("batch", "create", c.args, 10);
    ASSERT_FALSE(b);
    const auto* se = As<SyntaxError>(b.error());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->wrong, c.wrong);
    if (!c.expected.empty()) {
      EXPECT_EQ(se->expected, c.expected);
    }
  }
  // The top level names each argument, objects with their members, never a dotted path.
  auto b = BindTool("batch", "create", BatchWith({{"budgett", json::object()}}));
  ASSERT_FALSE(b);
  const auto* se = As<SyntaxError>(b.error());
  EXPECT_NE(se->expected.find("budget (an object of maxCredits, onExceed)"), std::string::npos)
      << se->expected;
  EXPECT_EQ(se->expected.find("budget.maxCredits"), std::string::npos) << se->expected;
  EXPECT_EQ(se->suggest, "budget");
}

TEST(BindArguments, TheNestedBudgetIsCapped) {
  const json base = {{"operation", "shot.render"}, {"selectionId", "sel_01H8N4"}};
  struct Case {
    std::string name;
    json budget;
    int64_t want;
  };
  // A budget of 1000 is lowered to the cap of 10, a budget of 4 stays, and an absent budget is set
  // to 10.
  const std::vector<Case> cases = {
      {"above the cap", {{"maxCredits", 1000}}, 10},
      {"within it", {{"maxCredits", 4}}, 4},
      {"left out", nullptr, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json args = base;
    // A null budget means the key is left out entirely.
    if (!c.budget.is_null()) args["budget"] = c.budget;
    auto b = BindTool("batch", "create", args, 10);
    ASSERT_TRUE(b) << b.error().Message();
    EXPECT_EQ(b->body["budget"]["maxCredits"], c.want);
  }
}

// A JSON value sent as the string that holds it, and lists past what any call can use.
TEST(BindArguments, RefusesShapesAndLengths) {
  struct Case {
    std::string name;
    const char *noun, *verb;
    json args;
    std::string wrong;
  };
  // huge has 10,001 items, one past the limit. most drops one item to sit at exactly 10,000, which
  // TooLong still accepts.
  json huge = json::array();
  for (int i = 0; i < 10'001; ++i) huge.push_back("shot_01H8N4");
  json most = huge;
  most.erase(most.begin());
  std::string commas;
  // Each id is followed by a comma, so TooLong counts 10,001 commas plus one, 10,002 items,
  // without splitting the text.
  for (int i = 0; i < 10'001; ++i) commas += "shot_01H8N4,";
  // The shape cases quote the given string in the refusal, while a mismatched array or object is
  // named by its kind.
  const std::vector<Case> cases = {
      {"an object as a string", "batch", "create",
       BatchWith({{"params", "{\"quality\":\"draft\"}"}}),
       "params takes an object, not \"{\\\"quality\\\":\\\"draft\\\"}\"."},
      {"an object as a list", "batch", "create", BatchWith({{"params", json::array()}}),
       "params takes an object, not a list."},
      {"a list as a string",
       "estimate",
       "",
       {{"operation", "shot.render"}, {"compare", "[{\"quality\":\"draft\"}]"}},
       "compare takes a list, not \"[{\\\"quality\\\":\\\"draft\\\"}]\"."},
      {"a list as an object",
       "estimate",
       "",
       {{"operation", "shot.render"}, {"compare", json::object()}},
       "compare takes a list, not an object."},
      {"a list of 10,001",
       "export",
       "videos",
       {{"shotIds", huge}},
       "shotIds has more than 10,000 items."},
      {"10,001 as text",
       "export",
       "videos",
       {{"shotIds", commas}},
       "shotIds has more than 10,000 items."},
      {"a JSON list of 10,001",
       "lock",
       "create",
       {{"targets", json(10'001, json::object())}},
       "targets has more than 10,000 items."},
      {"a whole number with two signs",
       "shot",
       "list",
       {{"limit", "+-5"}},
       "limit takes a whole number, not \"+-5\"."},
      {"a whole number as text",
       "shot",
       "list",
       {{"limit", "5"}},
       "limit takes a whole number, not \"5\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = BindTool(c.noun, c.verb, c.args);
    ASSERT_FALSE(b);
    const auto* se = As<SyntaxError>(b.error());
    ASSERT_NE(se, nullptr) << b.error().Message();
    EXPECT_EQ(se->wrong, c.wrong);
    // The refusal names its argument as data, beside the text.
    const std::string name = c.args.contains("limit") ? "limit" : "";
    if (!name.empty()) {
      EXPECT_EQ(se->refusal.argument, name);
    }
  }
  // At the cap, and JSON given as JSON, all bind.
  EXPECT_TRUE(BindTool("export", "videos", {{"shotIds", most}}));
  auto b = BindTool("batch", "create", BatchWith({{"params", {{"quality", "draft"}}}}));
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->body["params"], json({{"quality", "draft"}}));
}

}  // namespace
}  // namespace zorv::mcp
