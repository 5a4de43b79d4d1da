#include "sandbox/model/batch.h"

#include <gtest/gtest.h>

#include "sandbox/handlers/api_fixture.h"

namespace zorv::sandbox {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> Targets(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("shot_" + std::to_string(i));
  return out;
}

TEST(BatchAdvance, StepsThroughItsStates) {
  struct Case {
    std::string name;
    size_t items, failing, budget;
    int steps;
    BatchState state;
    size_t done, failed, pending;
  };
  const Case cases[] = {
      {"no step yet", 12, 0, SIZE_MAX, 0, BatchState::kQueued, 0, 0, 12},
      {"first step starts it", 12, 0, SIZE_MAX, 1, BatchState::kRunning, 0, 0, 12},
      {"a fifth per step", 12, 0, SIZE_MAX, 2, BatchState::kRunning, 3, 0, 9},
      {"all done", 12, 0, SIZE_MAX, 5, BatchState::kCompleted, 12, 0, 0},
      {"more steps change nothing", 12, 0, SIZE_MAX, 9, BatchState::kCompleted, 12, 0, 0},
      {"failures at the end", 12, 2, SIZE_MAX, 6, BatchState::kCompletedWithFailures, 10, 2, 0},
      {"everything fails", 3, 5, SIZE_MAX, 4, BatchState::kCompletedWithFailures, 0, 3, 0},
      {"one item", 1, 0, SIZE_MAX, 2, BatchState::kCompleted, 1, 0, 0},
      {"the cap pauses it", 5, 0, 2, 10, BatchState::kPaused, 2, 0, 3},
      {"a cap of nothing", 5, 0, 0, 10, BatchState::kPaused, 0, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b = Batch::Over(Targets(c.items), c.failing);
    b.budgetItems = c.budget;
    const auto start = Clock::now();
    b.lastTick = start;
    std::vector<std::string> succeeded;
    b.Advance(start + milliseconds(100) * c.steps, milliseconds(100),
              [&](const std::string& id) { succeeded.push_back(id); });
    EXPECT_EQ(b.state, c.state) << NameOf(b.state);
    EXPECT_EQ(b.Count(ItemResult::kDone), c.done);
    EXPECT_EQ(b.Count(ItemResult::kFailed), c.failed);
    EXPECT_EQ(b.Count(ItemResult::kPending), c.pending);
    // Items settle in order, and only the ones that succeed reach the movie.
    auto all = Targets(c.items);
    EXPECT_EQ(succeeded, std::vector<std::string>(all.begin(), all.begin() + c.done));
  }
}

TEST(BatchAdvance, WaitsForAWholeStep) {
  Batch b = Batch::Over(Targets(3), 0);
  const auto start = Clock::now();
  b.lastTick = start;
  b.Advance(start + milliseconds(99), milliseconds(100), [](const std::string&) {});
  EXPECT_EQ(b.state, BatchState::kQueued);
  b.Advance(start + milliseconds(100), milliseconds(100), [](const std::string&) {});
  EXPECT_EQ(b.state, BatchState::kRunning);
}

TEST(Batch, RefundsAndWords) {
  struct Case {
    std::string name;
    BatchState state;
    std::string results;  // one letter an item: p pending, s done, f failed
    size_t budget;
    size_t refundable;
    std::string words;
  };
  const Case cases[] = {
      {"queued", BatchState::kQueued, "pppp", SIZE_MAX, 4, "is queued: 4 items to do"},
      {"running keeps the item in hand", BatchState::kRunning, "sspp", SIZE_MAX, 1,
       "is running: 2 of 4 done"},
      {"paused gives back every waiting item", BatchState::kPaused, "sfpp", SIZE_MAX, 2,
       "is paused: 2 of 4 done"},
      {"nothing paid past the cap", BatchState::kPaused, "sspp", 2, 0, "is paused: 2 of 4 done"},
      {"part paid past the cap", BatchState::kPaused, "sppp", 3, 2, "is paused: 1 of 4 done"},
      {"completed", BatchState::kCompleted, "ss", SIZE_MAX, 0, "completed: all 2 done"},
      {"with failures", BatchState::kCompletedWithFailures, "ssf", SIZE_MAX, 0,
       "completed with failures: 2 done, 1 failed"},
      {"one item", BatchState::kQueued, "p", SIZE_MAX, 1, "is queued: 1 item to do"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b = Batch::Over(Targets(c.results.size()), 0);
    b.state = c.state;
    b.budgetItems = c.budget;
    for (size_t i = 0; i < c.results.size(); ++i) {
      b.items[i].result = c.results[i] == 's'   ? ItemResult::kDone
                          : c.results[i] == 'f' ? ItemResult::kFailed
                                                : ItemResult::kPending;
    }
    EXPECT_EQ(b.Refundable(), c.refundable);
    EXPECT_EQ(b.StateWords(), c.words);
  }
}

TEST(Batch, StateNamesRoundTrip) {
  for (auto s :
       {BatchState::kQueued, BatchState::kRunning, BatchState::kPaused, BatchState::kCancelled,
        BatchState::kCompleted, BatchState::kCompletedWithFailures}) {
    EXPECT_EQ(BatchStateNamed(NameOf(s)), s) << NameOf(s);
  }
  EXPECT_EQ(BatchStateNamed("done"), std::nullopt);
}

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
