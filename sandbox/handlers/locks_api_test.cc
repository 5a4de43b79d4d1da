/*
 * Tests the lock API through the fixture: how creating a lock refuses bad targets, with status and
 * code, and that only a lock applying to the agent stops writes. The seed holds one lock, which
 * still binds shot 12 at the end.
 */
#include <gtest/gtest.h>

#include "sandbox/handlers/api_fixture.h"

namespace zorv::sandbox {
namespace {

using LocksApiTest = ApiFixture;

TEST_F(LocksApiTest, CreateRefusesTargetsItCannotHold) {
  struct Case {
    std::string name, body;
    int status;
    std::string code;
  };
  // One bad target among good ones refuses the whole lock.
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
    // The error must be a Fault to carry the status and code checked here.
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
  // SeedId index 12 is shot 13, which the scene_01H8N5 lock below covers.
  const std::string scene2Shot = "/v1/shots/" + SeedId("shot", 12);
  auto others = Send("POST", "/v1/locks", R"({"targets":[{"kind":"scene","id":"scene_01H8N5"}]})");
  ASSERT_TRUE(others) << others.error().Message();
  EXPECT_EQ(get(scene2Shot)->data["lockState"], "locked");
  // That lock marks the shot locked but doesn't apply to the agent, so the write still goes
  // through.
  EXPECT_TRUE(Send("PATCH", scene2Shot + "/posture", posture));

  // The act 1 lock applies to the agent and covers the same shot, so the same write is refused and
  // names this lock.
  auto agent =
      Send("POST", "/v1/locks", R"({"targets":[{"kind":"act","id":"1"}],"appliesToAgent":true})");
  ASSERT_TRUE(agent);
  auto refused = Send("PATCH", scene2Shot + "/posture", posture);
  ASSERT_EQ(Code(refused), "locked");
  EXPECT_EQ(As<Fault>(refused.error())->details["lockId"], agent->data["id"]);
  // The list answers each lock as it was made.
  auto list = get("/v1/locks");
  ASSERT_TRUE(list);
  // Three locks: the seeded one, the scene lock and the act lock, listed in the order made.
  EXPECT_EQ(list->data["total"], 3);
  EXPECT_EQ(list->data["items"][2], agent->data);
  EXPECT_EQ(agent->data["targets"], json::parse(R"([{"kind":"act","id":"1"}])"));

  auto lifted = Send("DELETE", "/v1/locks/" + agent->data["id"].get<std::string>());
  ASSERT_TRUE(lifted);
  // Deleting answers with the lock as it stood; a second delete finds nothing.
  EXPECT_EQ(lifted->data, agent->data);
  EXPECT_TRUE(Send("PATCH", scene2Shot + "/posture", posture));
  EXPECT_EQ(Code(Send("DELETE", "/v1/locks/" + agent->data["id"].get<std::string>())), "not_found");
  // The seeded lock on shot 12 still binds: act 1's lock was not the only thing holding it.
  EXPECT_EQ(Code(Send("PATCH", "/v1/shots/" + SeedId("shot", 11) + "/posture", posture)), "locked");
}

}  // namespace
}  // namespace zorv::sandbox
