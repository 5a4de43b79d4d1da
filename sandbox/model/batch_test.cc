/*
 * Tests the batch engine with table-driven cases: one drives Advance from a fixed start through a
 * number of whole steps and checks state, counts and which targets were reported, one sets states
 * and results by hand to check Refundable and StateWords, and the others check step timing and the
 * name round trip.
 */
#include "sandbox/model/batch.h"

#include <gtest/gtest.h>

#include "sandbox/model/movie.h"

namespace zorv::sandbox {
namespace {

using std::chrono::milliseconds;

// Targets are named shot_0, shot_1 and so on in order, so the expected success list is a prefix of
// them.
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
  // Step counts include the starting step: 12 items settle 3 per step, so 1 + 4 = 5 steps complete
  // them. "everything fails" clamps 5 failing to 3 items at 1 per step, done after 4 steps; "the
  // cap pauses it" reaches item 2 on the fourth step and pauses, so the remaining steps do
  // nothing.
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
    // Exactly c.steps whole steps are due at this time.
    b.Advance(start + milliseconds(100) * c.steps, milliseconds(100),
              [&](const std::string& id) { succeeded.push_back(id); });
    EXPECT_EQ(b.state, c.state) << NameOf(b.state);
    EXPECT_EQ(b.Count(ItemResult::kDone), c.done);
    EXPECT_EQ(b.Count(ItemResult::kFailed), c.failed);
    EXPECT_EQ(b.Count(ItemResult::kPending), c.pending);
    // Items settle in order, and only the ones that succeed reach the movie.
    auto all = Targets(c.items);
    // Failing items sit at the end and never reach the callback, so the successes are the first
    // c.done targets.
    EXPECT_EQ(succeeded, std::vector<std::string>(all.begin(), all.begin() + c.done));
  }
}

TEST(BatchAdvance, WaitsForAWholeStep) {
  Batch b = Batch::Over(Targets(3), 0);
  const auto start = Clock::now();
  b.lastTick = start;
  // 99 ms is short of a step, so lastTick stays at start and the next call counts the whole 100
  // ms.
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
  // Running "sspp" keeps one of its 2 waiting items, giving 1; paused "sspp" with a cap of 2 has
  // paid only for its 2 settled items, giving 0. Paused wording counts failed items as done.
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
  // A name not in the table parses to nothing.
  EXPECT_EQ(BatchStateNamed("done"), std::nullopt);
}

}  // namespace
}  // namespace zorv::sandbox
