/*
 * Tests Bind on JSON values given directly, as a caller other than the command line would give
 * them, through BindOn, which looks up the route. Refusals are checked through the structured
 * Refusal inside the SyntaxError: its reason, the argument's name, what was wanted and, for some,
 * its fixes, the calls offered in its place. Accepted binds are checked for where each value is
 * filed in Bound: body, query or args.
 */
#include "command/bind.h"

#include <gtest/gtest.h>

#include "base/syntax_error.h"

namespace zorv::command {
namespace {

using Reason = Refusal::Reason;

Result<Bound> BindOn(const char* noun, const char* verb, const json& values) {
  return Bind(*routes::Lookup(noun, verb), values);
}

// Values of the wrong type are refused, never turned into text: each refusal names its
// argument, what was given and what was wanted.
TEST(Bind, RefusesValuesOfTheWrongType) {
  struct Case {
    std::string name;
    const char *noun, *verb;
    json values;
    Reason reason;
    std::string argument, wanted;
  };
  // A batch create base that with() extends, so each of those rows differs from the base by one
  // value and its refusal is about that value.
  const json batch = {{"operation", "shot.render"}, {"selectionId", "sel_01H8N4"}};
  auto with = [&batch](const json& extra) {
    json v = batch;
    v.update(extra);
    return v;
  };
  // Types are strict: the text 5 and 1.5 are both refused for limit as not whole numbers, and a
  // nested value is named by its dotted path, budget.maxCredits. Ids are refused by kind: 12 as a
  // number, 50-55 as a range, SHOT_1 as not an id at all, and a list holding one id as the wrong
  // type.
  const std::vector<Case> cases = {
      {"a number as text",
       "shot",
       "list",
       {{"limit", "5"}},
       Reason::kWrongValue,
       "limit",
       "a whole number"},
      {"a fraction",
       "shot",
       "list",
       {{"limit", 1.5}},
       Reason::kWrongValue,
       "limit",
       "a whole number"},
      {"a switch as text",
       "export",
       "cut",
       {{"confirm", "true"}},
       Reason::kWrongValue,
       "confirm",
       "true or false"},
      {"an object as its text", "batch", "create", with({{"params", "{\"quality\":\"draft\"}"}}),
       Reason::kWrongValue, "params", "an object"},
      {"a nested budget as text", "batch", "create", with({{"budget", {{"maxCredits", "8"}}}}),
       Reason::kWrongValue, "budget.maxCredits", "a whole number"},
      {"a value not allowed",
       "shot",
       "list",
       {{"timeOfDay", "noon"}},
       Reason::kNotAllowed,
       "timeOfDay",
       "one of the allowed values"},
      {"a list item not allowed",
       "select",
       "",
       {{"expand", {"cast", "crew"}}},
       Reason::kNotAllowed,
       "expand",
       "one of the allowed values"},
      {"a list of objects",
       "export",
       "videos",
       {{"shotIds", {json::object()}}},
       Reason::kWrongValue,
       "shotIds",
       "a list of texts"},
      {"an id as a list",
       "shot",
       "get",
       {{"shotId", {"shot_1"}}},
       Reason::kWrongValue,
       "shotId",
       "an id"},
      {"a shot number",
       "shot",
       "get",
       {{"shotId", "12"}},
       Reason::kNumberNotID,
       "shotId",
       "a shot id"},
      {"a range", "shot", "get", {{"shotId", "50-55"}}, Reason::kRangeNotID, "shotId", "a shot id"},
      {"no id", "shot", "get", {{"shotId", "SHOT_1"}}, Reason::kNotAnID, "shotId", "a shot id"},
      {"a missing id", "shot", "get", json::object(), Reason::kMissing, "shotId", "a shot id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = BindOn(c.noun, c.verb, c.values);
    ASSERT_FALSE(b);
    const auto* syn = As<SyntaxError>(b.error());
    // A failure that isn't a SyntaxError prints its message so the row can be diagnosed.
    ASSERT_NE(syn, nullptr) << b.error().Message();
    EXPECT_EQ(syn->refusal.reason, c.reason);
    EXPECT_EQ(syn->refusal.argument, c.argument);
    EXPECT_EQ(syn->refusal.wanted, c.wanted);
  }
}

// What a refusal offers to call is the caller's own call: its ids, the missing argument named.
TEST(Bind, FixesCarryTheCallersOwnValues) {
  // A missing confirmToken gets one fix with one step: the same plan execute call with the given
  // planId, and confirmToken present but null for the caller to fill in.
  auto b = BindOn("plan", "execute", {{"planId", "plan_01H8N6"}});
  ASSERT_FALSE(b);
  const auto& why = As<SyntaxError>(b.error())->refusal;
  EXPECT_EQ(why.reason, Reason::kMissing);
  EXPECT_EQ(why.argument, "confirmToken");
  ASSERT_EQ(why.fixes.size(), 1u);
  ASSERT_EQ(why.fixes[0].size(), 1u);
  EXPECT_EQ(why.fixes[0][0].command, "plan execute");
  EXPECT_EQ(why.fixes[0][0].args, json({{"planId", "plan_01H8N6"}, {"confirmToken", nullptr}}));

  // A range as shotId gets two fixes: a select with shotRange whose next step takes shotId from
  // the step before, and a batch create whose params carry the other arguments, characterId and
  // posture, without shotId.
  b = BindOn("shot", "set-posture",
             {{"shotId", "50-55"}, {"characterId", "char_jane"}, {"posture", "seated"}});
  ASSERT_FALSE(b);
  const auto& range = As<SyntaxError>(b.error())->refusal;
  ASSERT_EQ(range.fixes.size(), 2u);
  EXPECT_EQ(range.fixes[0][0].args, json({{"shotRange", "50-55"}}));
  EXPECT_EQ(range.fixes[0][1].fromBefore, "shotId");
  EXPECT_EQ(range.fixes[1][1].command, "batch create");
  EXPECT_EQ(range.fixes[1][1].args["params"],
            json({{"characterId", "char_jane"}, {"posture", "seated"}}));
}

// n given as 2.0 compares equal to 2 in the body, and b->route is the very Route that Lookup
// returns.
TEST(Bind, FilesValuesWhereTheyGo) {
  auto b = BindOn("batch", "create",
                  {{"operation", "shot.render"},
                   {"selectionId", "sel_01H8N4"},
                   {"params", {{"quality", "draft"}, {"n", 2.0}}},
                   {"budget", {{"maxCredits", 40}}}});
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->body["params"], json({{"quality", "draft"}, {"n", 2}}));
  EXPECT_EQ(b->body["budget"]["maxCredits"], 40);
  EXPECT_EQ(b->route, routes::Lookup("batch", "create"));

  // On a query route a number and a list both become texts: limit 5 as "5", expand as "cast".
  b = BindOn("shot", "list", {{"limit", 5}, {"expand", {"cast"}}});
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->query["limit"], std::vector<std::string>{"5"});
  EXPECT_EQ(b->query["expand"], std::vector<std::string>{"cast"});

  // A list may come as one text of comma-separated items.
  b = BindOn("export", "videos", {{"shotIds", "shot_1, shot_2"}, {"out", "o"}});
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->body["shotIds"], json({"shot_1", "shot_2"}));

  // An id argument goes into args, in the route's order.
  b = BindOn("shot", "get", {{"shotId", "shot_01H8N4"}});
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->args, std::vector<std::string>{"shot_01H8N4"});
}

}  // namespace
}  // namespace zorv::command
