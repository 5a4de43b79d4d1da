/*
 * Runs a batch as a time-driven state machine: Over builds the queued items, Advance turns elapsed
 * time into whole steps that start the batch and then settle items in order, and the other methods
 * read the results back for refunds, answers and wording. Both directions of state-name lookup
 * share one table.
 */
#include "sandbox/model/batch.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorv::sandbox {

namespace {

struct StateName {
  BatchState state;
  std::string_view name;
};

// A state left out of this table prints as "unknown" and can't be parsed back.
constexpr StateName kStateNames[] = {
    {BatchState::kQueued, "queued"},
    {BatchState::kRunning, "running"},
    {BatchState::kPaused, "paused"},
    {BatchState::kCancelled, "cancelled"},
    {BatchState::kCompleted, "completed"},
    {BatchState::kCompletedWithFailures, "completed_with_failures"},
};

// Plural unless exactly one: "1 item", but "0 items" and "3 items".
std::string ItemCount(size_t n) { return fmt::format("{} item{}", n, n == 1 ? "" : "s"); }

}  // namespace

std::string_view NameOf(BatchState s) {
  for (const auto& n : kStateNames) {
    if (n.state == s) return n.name;
  }
  return "unknown";
}

std::optional<BatchState> BatchStateNamed(std::string_view name) {
  for (const auto& n : kStateNames) {
    if (n.name == name) return n.state;
  }
  return std::nullopt;
}

Batch Batch::Over(const std::vector<std::string>& targets, size_t failing) {
  Batch b;
  // Clamping keeps targets.size() - failing from wrapping below zero; with 12 targets and 2
  // failing, items 10 and 11 get failFirst, and with failing 0 none do.
  failing = std::min(failing, targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    b.items.push_back({targets[i], ItemResult::kPending, i >= targets.size() - failing});
  }
  return b;
}

size_t Batch::Count(ItemResult r) const {
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [r](const BatchItem& i) { return i.result == r; }));
}

bool Batch::Settled() const {
  return state != BatchState::kQueued && state != BatchState::kRunning;
}

bool Batch::Ended() const {
  return state == BatchState::kCompleted || state == BatchState::kCancelled;
}

void Batch::Advance(Clock::time_point now, std::chrono::milliseconds step,
                    const std::function<void(const std::string&)>& succeeded) {
  // A zero step would never move lastTick forward, so every pass would count as due.
  step = std::max(step, std::chrono::milliseconds(1));
  // Up to a fifth of the items per step, rounded up: 12 items give 3, and 1 or 0 items still give
  // 1.
  const size_t per = std::max<size_t>(1, (items.size() + 4) / 5);
  while ((state == BatchState::kQueued || state == BatchState::kRunning) &&
         now - lastTick >= step) {
    // Moving by whole steps, not to now, keeps any leftover part of a step for the next call.
    lastTick += step;
    if (state == BatchState::kQueued) {
      state = BatchState::kRunning;
      continue;
    }
    size_t done = 0;
    for (size_t i = 0; i < items.size() && done < per; ++i) {
      BatchItem& item = items[i];
      if (item.result != ItemResult::kPending) continue;
      // Pausing also ends the outer loop because the state is no longer running; items settled
      // earlier in this step keep their results.
      if (i >= budgetItems) {
        state = BatchState::kPaused;  // the cap is spent
        break;
      }
      if (item.failFirst) {
        item.result = ItemResult::kFailed;
        // Clearing the flag makes the item succeed once RequeueFailed puts it back in line.
        item.failFirst = false;
      } else {
        item.result = ItemResult::kDone;
        succeeded(item.target);
      }
      ++done;
    }
    // A paused batch never completes here, even with nothing pending; an empty batch completes on
    // its first running step.
    if (state == BatchState::kRunning && Count(ItemResult::kPending) == 0) {
      state = Count(ItemResult::kFailed) > 0 ? BatchState::kCompletedWithFailures
                                             : BatchState::kCompleted;
    }
  }
}

size_t Batch::PendingBeyondBudget() const {
  size_t n = 0;
  for (size_t i = budgetItems; i < items.size(); ++i) {
    if (items[i].result == ItemResult::kPending) ++n;
  }
  return n;
}

size_t Batch::Refundable() const {
  size_t waiting = Count(ItemResult::kPending);
  // While running, one pending item counts as in hand and is kept; paid less settled caps the
  // rest. Paused "sppp" with a cap of 3: waiting 3, paid 3, settled 1, so 2 come back.
  size_t n = state == BatchState::kRunning && waiting > 0 ? waiting - 1 : waiting;
  size_t paid = std::min(budgetItems, items.size());
  size_t settled = items.size() - waiting;
  return std::min(n, paid > settled ? paid - settled : 0);
}

size_t Batch::RequeueFailed() {
  size_t n = 0;
  for (auto& item : items) {
    if (item.result == ItemResult::kFailed) {
      item.result = ItemResult::kPending;
      ++n;
    }
  }
  return n;
}

json Batch::Data() const {
  json failed = json::array();
  for (const auto& item : items) {
    if (item.result == ItemResult::kFailed) failed.push_back(item.target);
  }
  json d = {{"batchId", id},
            {"operation", operation},
            {"state", std::string(NameOf(state))},
            {"total", items.size()},
            {"succeeded", Count(ItemResult::kDone)},
            {"failed", Count(ItemResult::kFailed)},
            {"pending", Count(ItemResult::kPending)},
            {"spent", spent},
            {"createdAt", createdAt}};
  if (!failed.empty()) d["failedIds"] = failed;
  if (refunded > 0) d["refunded"] = refunded;
  return d;
}

std::string Batch::StateWords() const {
  size_t done = Count(ItemResult::kDone), failed = Count(ItemResult::kFailed), total = items.size();
  switch (state) {
    case BatchState::kQueued:
      return fmt::format("is queued: {} to do", ItemCount(total));
    case BatchState::kRunning:
      // Failed items count as done in the running and paused wording, so "sfpp" reads "2 of 4
      // done".
      return fmt::format("is running: {} of {} done", done + failed, total);
    case BatchState::kCompleted:
      return fmt::format("completed: all {} done", total);
    case BatchState::kCompletedWithFailures:
      return fmt::format("completed with failures: {} done, {} failed", done, failed);
    default:
      return fmt::format("is {}: {} of {} done", NameOf(state), done + failed, total);
  }
}

}  // namespace zorv::sandbox
