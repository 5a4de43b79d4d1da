#include "sandbox/handlers/api.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "routes/route.h"
#include "sandbox/handlers/api_fixture.h"
#include "sandbox/handlers/groups.h"

namespace zorv::sandbox {
namespace {

// Selections answered through the API without a socket: the route's checks, then the filters
// over the seeded movie (60 shots in 5 scenes).
using ApiTest = ApiFixture;

TEST_F(ApiTest, SelectionsFilterTheMovie) {
  struct Case {
    std::string name, body;
    size_t total;
    std::string warning;  // the code of the one warning expected, if any
  };
  const Case cases[] = {
      {"every shot", "{}", 60, ""},
      {"unrendered shots in a range", R"({"shotRange":"50-55","renderState":"unrendered"})", 4, ""},
      {"night shots of two scenes", R"({"sceneRange":"1-2","timeOfDay":"night"})", 12, ""},
      {"the last four", R"({"shotRange":"last:4"})", 4, ""},
      {"a lettered act", R"({"actRange":"2A"})", 12, ""},
      {"a range past the end is cut short", R"({"shotRange":"58-65"})", 3, "range_clipped"},
      {"scenes by time of day", R"({"kind":"scene","timeOfDay":"night"})", 2, ""},
      {"scenes holding matching shots", R"({"kind":"scene","aspectRatio":"9:16"})", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Send("POST", "/v1/selections", c.body);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->data["total"], c.total);
    EXPECT_EQ(r->data["ids"].size(), c.total);
    // Every answer is remembered as a selection a batch can name.
    std::string sel = r->data["selectionId"];
    EXPECT_EQ(json(st_.selections.at(sel).ids), r->data["ids"]);
    if (c.warning.empty()) {
      EXPECT_TRUE(r->warnings.empty()) << r->warnings.dump();
    } else {
      ASSERT_EQ(r->warnings.size(), 1u);
      EXPECT_EQ(r->warnings[0]["code"], c.warning);
    }
  }
}

TEST_F(ApiTest, SelectionsRefuseWhatTheyCannotFilter) {
  struct Case {
    std::string name, body;
    int status;
    std::string code;
  };
  const Case cases[] = {
      {"a range wholly past the end", R"({"shotRange":"70-"})", 400, "range_exceeds_project"},
      {"a range that isn't one", R"({"shotRange":"x"})", 400, "invalid_value"},
      {"a filter the route doesn't take", R"({"colour":"red"})", 400, "unknown_parameter"},
      {"a body that isn't JSON", "{", 400, "invalid_body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Send("POST", "/v1/selections", c.body);
    ASSERT_FALSE(r);
    const Fault* f = As<Fault>(r.error());
    ASSERT_NE(f, nullptr) << r.error().Message();
    EXPECT_EQ(f->status, c.status);
    EXPECT_EQ(f->code, c.code);
  }
  EXPECT_EQ(st_.selections.size(), 1u);  // only the seeded one
}

// A JSON field of the wrong type is refused as ZORV refuses it, never read as nothing: a batch
// whose settings were dropped would run, and be priced, on the defaults.
TEST_F(ApiTest, AFieldOfTheWrongTypeIsRefused) {
  struct Case {
    std::string name, path, body, parameter;
  };
  const std::string batch = R"("operation":"shot.render","selectionId":"sel_01H8N4")";
  const Case cases[] = {
      {"settings as the string that holds them", "/v1/batches",
       "{" + batch + R"(,"params":"{\"quality\":\"draft\"}"})", "params"},
      {"settings as a list", "/v1/batches", "{" + batch + R"(,"params":[]})", "params"},
      {"overrides per target as a number", "/v1/batches", "{" + batch + R"(,"perTarget":5})",
       "perTarget"},
      {"variations as a string", "/v1/estimates",
       R"({"operation":"shot.render","compare":"[{\"quality\":\"draft\"}]"})", "compare"},
      {"locks as an object", "/v1/locks", R"({"targets":{"kind":"shot","id":"shot_01H8N4"}})",
       "targets"},
  };
  const int64_t balance = st_.balance;
  const size_t batches = st_.batches.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Send("POST", c.path, c.body);
    ASSERT_FALSE(r);
    const Fault* f = As<Fault>(r.error());
    ASSERT_NE(f, nullptr) << r.error().Message();
    EXPECT_EQ(f->status, 400);
    EXPECT_EQ(f->code, "invalid_value");
    EXPECT_EQ(f->details.value("parameter", ""), c.parameter);
  }
  EXPECT_EQ(st_.balance, balance);
  EXPECT_EQ(st_.batches.size(), batches);
  // The same settings as an object go through, and are what the batch runs with.
  auto made = Send("POST", "/v1/batches", "{" + batch + R"(,"params":{"quality":"draft"}})");
  ASSERT_TRUE(made) << made.error().Message();
}

// A selection's ids come back wherever a call names it, for an hour.
TEST_F(ApiTest, ASelectionIsReadBackUntilItExpires) {
  auto sel = Send("POST", "/v1/selections", R"({"sceneRange":"3","timeOfDay":"night"})");
  ASSERT_TRUE(sel);
  const std::string id = sel->data["selectionId"];
  auto planFor = [&](const json& selection) {
    return Send(
        "POST", "/v1/batches",
        json{{"operation", "shot.render"}, {"mode", "plan"}, {"selectionId", selection}}.dump());
  };
  auto plan = planFor(id);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_EQ(json(st_.plans.at(plan->data["planId"].get<std::string>()).targetIds),
            sel->data["ids"]);

  st_.selections.at(id).createdAt -= 3601;
  auto expired = planFor(id);
  ASSERT_FALSE(expired);
  EXPECT_EQ(As<Fault>(expired.error())->status, 410);
  EXPECT_EQ(As<Fault>(expired.error())->code, "selection_expired");
  auto seeded = planFor("sel_01H8N4");  // made long ago, but kept for good
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->data["total"], 12);
  EXPECT_EQ(As<Fault>(planFor("sel_01H8ZZ").error())->code, "not_found");
}

// Every handler answers a route of the table, and no group's handler replaces another's: a
// misspelt command or a second registration would leave a route to Generic or to the wrong code.
TEST(HandlerGroups, EachCommandOfTheTableHasOneHandler) {
  const std::pair<const char*, void (*)(HandlerMap&)> groups[] = {
      {"select", AddSelectHandlers},       {"change", AddChangeHandlers},
      {"shots", AddShotStructureHandlers}, {"history", AddHistoryHandlers},
      {"generate", AddGenerateHandlers},   {"advice", AddAdviceHandlers},
      {"manage", AddManageHandlers},       {"files", AddFileHandlers},
  };
  std::map<std::string, std::string> served;  // command: the route's endpoint
  for (const auto& r : routes::All()) {
    if (!r.method.empty()) served.emplace(r.Command(), r.Endpoint());
  }
  std::map<std::string, std::string> owner;  // command: its group
  for (const auto& [group, add] : groups) {
    SCOPED_TRACE(group);
    HandlerMap m;
    add(m);
    EXPECT_FALSE(m.empty());
    for (const auto& [command, handler] : m) {
      EXPECT_TRUE(served.count(command)) << command << " is no route the service answers";
      auto [first, fresh] = owner.emplace(command, group);
      EXPECT_TRUE(fresh) << command << " is handled by " << first->second << " too";
    }
  }
}

}  // namespace
}  // namespace zorv::sandbox
