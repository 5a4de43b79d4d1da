#include "sandbox/model/locks.h"

#include <gtest/gtest.h>

#include "sandbox/handlers/api_fixture.h"

namespace zorv::sandbox {
namespace {

// The seeded movie: scenes 1–5 in acts 1, 1, 2, 2, 2A, twelve shots each.
TEST(LockTarget, HoldsTheShotsAndScenesUnderIt) {
  const Movie movie = SeedMovie();
  auto shot = [](int n) { return SeedId("shot", n - 1); };
  auto scene = [](int n) { return SeedId("scene", n - 1); };
  struct Case {
    std::string name;
    LockTarget target;
    std::string id;
    bool held;
  };
  const Case cases[] = {
      {"a shot holds itself", {LockKind::kShot, shot(1)}, shot(1), true},
      {"a shot holds no other shot", {LockKind::kShot, shot(1)}, shot(2), false},
      {"a shot doesn't hold its scene", {LockKind::kShot, shot(1)}, scene(1), false},
      {"a scene holds its shots", {LockKind::kScene, scene(1)}, shot(12), true},
      {"a scene holds itself", {LockKind::kScene, scene(1)}, scene(1), true},
      {"a scene doesn't hold the next scene's shots",
       {LockKind::kScene, scene(1)},
       shot(13),
       false},
      {"an act holds its scenes' shots", {LockKind::kAct, "1"}, shot(24), true},
      {"an act holds its scenes", {LockKind::kAct, "2"}, scene(4), true},
      {"act 2 doesn't hold act 2A", {LockKind::kAct, "2"}, shot(49), false},
      {"act 2A holds its own", {LockKind::kAct, "2A"}, shot(60), true},
      {"the main project holds every shot",
       {LockKind::kProject, std::string(kMainProject)},
       shot(60),
       true},
      {"another project holds nothing here", {LockKind::kProject, "proj_01H8N5"}, shot(1), false},
      {"an unknown id is in no scene", {LockKind::kScene, scene(1)}, "shot_01H8ZZ", false},
      {"nor in any act", {LockKind::kAct, "1"}, "shot_01H8ZZ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.target.Covers(movie, c.id), c.held);
  }
}

using LocksApiTest = ApiFixture;

TEST_F(LocksApiTest, CreateRefusesTargetsItCannotHold) {
  struct Case {
    std::string name, body;
    int status;
    std::string code;
  };
  const Case cases[] = {
      {"no targets", R"({"targets":[]})", 400, "invalid_value"},
      {"targets that aren't a list", R"({"targets":{"kind":"shot"}})", 400, "invalid_value"},
      {"a target that isn't an object", R"({"targets":[5]})", 400, "invalid_value"},
      {"a kind that isn't text", R"({"targets":[{"kind":5,"id":"shot_01H8N4"}]})", 400,
       "invalid_value"},
      {"an unknown kind", R"({"targets":[{"kind":"moon","id":"x"}]})", 400, "invalid_value"},
      {"a shot that isn't there", R"({"targets":[{"kind":"shot","id":"shot_01H8ZZ"}]})", 404,
       "shot_not_found"},
      {"a scene id given as a shot", R"({"targets":[{"kind":"shot","id":"scene_01H8N4"}]})", 404,
       "shot_not_found"},
      {"an act that isn't there", R"({"targets":[{"kind":"act","id":"9"}]})", 404, "not_found"},
      {"a project that isn't there", R"({"targets":[{"kind":"project","id":"proj_01H8ZZ"}]})", 404,
       "project_not_found"},
      {"one bad target among good ones",
       R"({"targets":[{"kind":"scene","id":"scene_01H8N4"},{"kind":"act","id":"3"}]})", 404,
       "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Send("POST", "/v1/locks", c.body);
    ASSERT_FALSE(r);
    const Fault* f = As<Fault>(r.error());
    ASSERT_NE(f, nullptr) << r.error().Message();
    EXPECT_EQ(f->status, c.status);
    EXPECT_EQ(f->code, c.code);
  }
  EXPECT_EQ(st_.locks.size(), 1u);  // only the seeded one
  auto made = Send("POST", "/v1/locks", R"({"targets":[{"kind":"act","id":"2A"}]})");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->data["id"], "lock_01H8N5");  // refusals hand out no ids
}

// Every lock marks what it holds as locked; only one that applies to the agent stops writes.
TEST_F(LocksApiTest, OnlyALockOnTheAgentStopsWrites) {
  const std::string posture = R"({"characterId":"char_jane","posture":"seated"})";
  const std::string scene2Shot = "/v1/shots/" + SeedId("shot", 12);
  auto others = Send("POST", "/v1/locks", R"({"targets":[{"kind":"scene","id":"scene_01H8N5"}]})");
  ASSERT_TRUE(others) << others.error().Message();
  EXPECT_EQ(get(scene2Shot)->data["lockState"], "locked");
  EXPECT_TRUE(Send("PATCH", scene2Shot + "/posture", posture));

  auto agent =
      Send("POST", "/v1/locks", R"({"targets":[{"kind":"act","id":"1"}],"appliesToAgent":true})");
  ASSERT_TRUE(agent);
  auto refused = Send("PATCH", scene2Shot + "/posture", posture);
  ASSERT_EQ(Code(refused), "locked");
  EXPECT_EQ(As<Fault>(refused.error())->details["lockId"], agent->data["id"]);
  // The list answers each lock as it was made.
  auto list = get("/v1/locks");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->data["total"], 3);
  EXPECT_EQ(list->data["items"][2], agent->data);
  EXPECT_EQ(agent->data["targets"], json::parse(R"([{"kind":"act","id":"1"}])"));

  auto lifted = Send("DELETE", "/v1/locks/" + agent->data["id"].get<std::string>());
  ASSERT_TRUE(lifted);
  EXPECT_EQ(lifted->data, agent->data);
  EXPECT_TRUE(Send("PATCH", scene2Shot + "/posture", posture));
  EXPECT_EQ(Code(Send("DELETE", "/v1/locks/" + agent->data["id"].get<std::string>())), "not_found");
  // The seeded lock on shot 12 still binds: act 1's lock was not the only thing holding it.
  EXPECT_EQ(Code(Send("PATCH", "/v1/shots/" + SeedId("shot", 11) + "/posture", posture)), "locked");
}

}  // namespace
}  // namespace zorv::sandbox
