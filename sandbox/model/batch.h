// A batch: one operation run over many targets, item by item. The engine is pure: it moves a
// batch forward in steps of time and reports each item that succeeds, for the caller to apply
// to the movie. Not thread-safe; the server's lock guards every batch.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::sandbox {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

enum class BatchState {
  kQueued,
  kRunning,
  kPaused,
  kCancelled,
  kCompleted,
  kCompletedWithFailures
};

/// "queued", "running", "paused", "cancelled", "completed", "completed_with_failures".
std::string_view NameOf(BatchState s);
/// The state a name spells; none for an unknown name.
std::optional<BatchState> BatchStateNamed(std::string_view name);

enum class ItemResult { kPending, kDone, kFailed };

struct BatchItem {
  std::string target;
  ItemResult result = ItemResult::kPending;
  bool failFirst = false;  // fails on its first attempt, succeeds when retried
};

struct Batch {
  std::string id, operation, createdAt, selectionId, onExceed;
  BatchState state = BatchState::kQueued;
  std::vector<BatchItem> items;
  int64_t unitCost = 0, spent = 0, refunded = 0;
  size_t budgetItems = SIZE_MAX;  // how many items the spending cap pays for
  json params = json::object();
  Clock::time_point lastTick;

  /// A queued batch over `targets`, the last `failing` of which fail on their first attempt.
  static Batch Over(const std::vector<std::string>& targets, size_t failing);

  /// How many items are in this state.
  size_t Count(ItemResult r) const;
  /// Whether anyone waiting on the batch should stop polling: it is paused or has ended.
  bool Settled() const;
  /// Whether it can run no more: completed or cancelled.
  bool Ended() const;

  /// Takes the steps due by `now`, one per `step`: queued becomes running, then each step
  /// settles up to a fifth of the items in order; an item past the spending cap pauses the
  /// batch, and with nothing pending it completes. `succeeded` hears each item that succeeds.
  void Advance(Clock::time_point now, std::chrono::milliseconds step,
               const std::function<void(const std::string& target)>& succeeded);

  /// Pending items past the spending cap.
  size_t PendingBeyondBudget() const;
  /// Items whose credits come back when the batch is cancelled now: the pending ones the cap
  /// paid for, less the one in the engine's hands while it runs.
  size_t Refundable() const;
  /// Puts the failed items back in line; returns how many.
  size_t RequeueFailed();

  /// The batch as answers show it.
  json Data() const;
  /// "is queued: 3 items to do", "completed with failures: 10 done, 2 failed", …
  std::string StateWords() const;
};

}  // namespace zorv::sandbox
