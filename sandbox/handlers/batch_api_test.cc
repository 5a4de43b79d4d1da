#include <gtest/gtest.h>

#include "sandbox/handlers/api_fixture.h"

namespace zorv::sandbox {
namespace {

using std::chrono::milliseconds;

// Batches driven through the API without a socket; time moves by winding the batch's clock
// back, so nothing here sleeps.
class BatchApiTest : public ApiFixture {
 protected:
  // Lets `steps` batch steps pass for batch `id`.
  void Wait(const std::string& id, int steps) {
    st_.batches.at(id).lastTick -= milliseconds(opt_.batchStepMs) * steps;
  }
};

TEST_F(BatchApiTest, RunsRetriesAndSettlesCredits) {
  auto created = Send("POST", "/v1/batches",
                      R"({"operation":"shot.render","selectionId":"sel_01H8N4",
                          "params":{"failCount":2}})");
  ASSERT_TRUE(created) << created.error().Message();
  std::string id = created->data["batchId"];
  EXPECT_EQ((*created->credits)["spent"], 300);

  Wait(id, 6);
  auto got = Send("GET", "/v1/batches/" + id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data["state"], "completed_with_failures");
  EXPECT_EQ(got->data["failedIds"], json({SeedId("shot", 10), SeedId("shot", 11)}));
  EXPECT_FALSE(got->next.has_value());
  // Each item that succeeded changed its shot, and the change names the batch.
  EXPECT_EQ((*st_.movie.Shot(SeedId("shot", 0)))["renderState"], "rendered");
  EXPECT_EQ(st_.changes.back().batchId, id);

  auto retried = Send("POST", "/v1/batches/" + id + "/retry", "{}");
  ASSERT_TRUE(retried);
  EXPECT_EQ((*retried->credits)["spent"], 50);
  EXPECT_EQ(retried->data["state"], "running");
  Wait(id, 2);
  EXPECT_EQ(Send("GET", "/v1/batches/" + id)->data["state"], "completed");
  EXPECT_EQ(Code(Send("POST", "/v1/batches/" + id + "/retry", "{}")), "batch_finished");

  // The ledger holds both charges, newest last, in the shape the history answers.
  auto history = Send("GET", "/v1/credits/history");
  ASSERT_TRUE(history);
  const json& items = history->data["items"];
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2]["amount"], -300);
  EXPECT_EQ(items.back()["amount"], -50);
  EXPECT_EQ(items.back()["ref"], id);
  EXPECT_EQ(st_.balance, 12000 - 350);
}

TEST_F(BatchApiTest, CancelGivesBackWhatNeverRan) {
  auto created = Send("POST", "/v1/batches",
                      R"({"operation":"firstFrame.generate","selectionId":"sel_01H8N4"})");
  ASSERT_TRUE(created);
  std::string id = created->data["batchId"];
  Wait(id, 2);  // running, with 3 of 12 done
  auto cancelled = Send("POST", "/v1/batches/" + id + "/cancel", R"({"reclaimCredits":true})");
  ASSERT_TRUE(cancelled) << cancelled.error().Message();
  EXPECT_EQ(cancelled->data["state"], "cancelled");
  // 9 waiting, one of them in the engine's hands: 8 come back at 4 credits each.
  EXPECT_EQ((*cancelled->credits)["refunded"], 32);
  EXPECT_EQ(st_.balance, 12000 - 48 + 32);
  EXPECT_EQ(st_.ledger.back().amount, 32);
  EXPECT_EQ(Code(Send("POST", "/v1/batches/" + id + "/cancel", "{}")), "batch_finished");
  EXPECT_EQ(Code(Send("POST", "/v1/batches/" + id + "/pause")), "batch_not_running");
}

TEST_F(BatchApiTest, RefusesWorkItCannotDo) {
  struct Case {
    std::string name, body, code;
  };
  const Case cases[] = {
      {"unknown operation", R"({"operation":"shot.dance","targetIds":["shot_01H8N4"]})",
       "not_supported"},
      {"nothing to work on", R"({"operation":"shot.render"})", "missing_parameter"},
      {"a target that isn't there", R"({"operation":"shot.render","targetIds":["shot_01H8ZZ"]})",
       "shot_not_found"},
      {"an unknown selection", R"({"operation":"shot.render","selectionId":"sel_01H8ZZ"})",
       "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Code(Send("POST", "/v1/batches", c.body)), c.code);
  }
  EXPECT_EQ(st_.balance, 12000);
  EXPECT_EQ(st_.batches.size(), 1u);  // the seeded one
}

TEST_F(BatchApiTest, AnIdempotencyKeyStartsOneBatch) {
  std::string body = R"({"operation":"firstFrame.generate","selectionId":"sel_01H8N4"})";
  auto first = Send("POST", "/v1/batches", body, "k1");
  auto again = Send("POST", "/v1/batches", body, "k1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data["batchId"], first->data["batchId"]);
  EXPECT_EQ(again->warnings[0]["code"], "idempotent_replay");
  EXPECT_EQ(st_.balance, 12000 - 48);
  EXPECT_EQ(Code(Send("POST", "/v1/batches",
                      R"({"operation":"shot.render","targetIds":["shot_01H8N4"]})", "k1")),
            "idempotency_key_reuse");
}

// A plan prices work without charging; executing it once, with its token and within the hour,
// starts the batch it priced, spending cap included.
TEST_F(BatchApiTest, APlanRunsOnceAsPriced) {
  auto planned = Send("POST", "/v1/batches",
                      R"({"operation":"firstFrame.generate","mode":"plan",
                          "targetIds":["shot_01H8N4","shot_01H8N5","shot_01H8N6"],
                          "params":{"quality":"high"},
                          "budget":{"maxCredits":9,"onExceed":"ask"}})");
  ASSERT_TRUE(planned) << planned.error().Message();
  std::string plan = planned->data["planId"], token = planned->data["confirmToken"];
  EXPECT_EQ(planned->data["estimate"], 12);
  EXPECT_EQ(st_.balance, 12000);
  const std::string execute = "/v1/plans/" + plan + "/execute";

  EXPECT_EQ(Code(Send("POST", execute, R"({"confirmToken":"tok_01H8N4"})")), "permission_denied");
  auto ran = Send("POST", execute, json{{"confirmToken", token}}.dump());
  ASSERT_TRUE(ran) << ran.error().Message();
  const Batch& b = st_.batches.at(ran->data["batchId"].get<std::string>());
  EXPECT_EQ(b.operation, "firstFrame.generate");
  EXPECT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b.params, json({{"quality", "high"}}));
  EXPECT_EQ(b.onExceed, "ask");
  EXPECT_EQ(b.budgetItems, 2u);  // the cap of 9 pays for two items at 4
  ASSERT_EQ(ran->warnings.size(), 1u);
  EXPECT_EQ(ran->warnings[0]["code"], "budget_reached");
  EXPECT_EQ(st_.balance, 12000 - 8);
  EXPECT_EQ(Code(Send("POST", execute, json{{"confirmToken", token}}.dump())), "plan_used");

  // An hour later a fresh plan has expired; the seeded one never does.
  auto late = Send("POST", "/v1/batches",
                   R"({"operation":"shot.render","mode":"plan","targetIds":["shot_01H8N4"]})");
  ASSERT_TRUE(late);
  st_.plans.at(late->data["planId"].get<std::string>()).createdAt -= 3601;
  EXPECT_EQ(Code(Send("POST", "/v1/plans/" + late->data["planId"].get<std::string>() + "/execute",
                      json{{"confirmToken", late->data["confirmToken"]}}.dump())),
            "plan_expired");
  EXPECT_TRUE(Send("POST", "/v1/plans/plan_01H8N4/execute", R"({"confirmToken":"tok_01H8N4"})"));
  EXPECT_EQ(Code(Send("POST", "/v1/plans/plan_01H8ZZ/execute", R"({"confirmToken":"x"})")),
            "not_found");
}

}  // namespace
}  // namespace zorv::sandbox
