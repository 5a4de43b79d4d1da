// GENERATE, batches: create (or plan), list, get, pause, resume, cancel, retry, revert, and
// plan execute. A batch advances when it is looked at, one step per --batch-step-ms: queued,
// then running with a fifth of its items done per step, then an end state.
#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"
#include "sandbox/model/credits.h"

namespace zorv::sandbox {

namespace {

// CheckWork refuses any batch with more targets than this: 5000 pass, while 5001 get
// plan_limit_reached.
constexpr size_t kMaxTargets = 5000;

// What one finished item does to the movie.
void ApplyItem(State& st, const Batch& b, const std::string& id) {
  // Shots are looked up before scenes. An id that is neither, such as a char_ target, leaves both
  // the movie and the change history untouched.
  json* thing = st.movie.Shot(id);
  if (thing == nullptr) thing = st.movie.Scene(id);
  if (thing == nullptr) return;
  // The copy is taken before any edit so that the recorded change holds the old state, which is
  // what BatchRevert puts back.
  json before = *thing;
  const std::string& op = b.operation;
  if (op == "shot.render") {
    (*thing)["renderState"] = "rendered";
    (*thing)["hasFirstFrame"] = true;
  } else if (op == "firstFrame.generate") {
    (*thing)["hasFirstFrame"] = true;
  } else if (op == "reframe.generate") {
    // An absent or empty aspectRatio falls back to the main project's ratio.
    std::string ratio = b.params.value("aspectRatio", "");
    if (ratio.empty()) ratio = st.FindProject(kMainProject)->aspectRatio;
    (*thing)["aspectRatio"] = ratio;
  } else if (auto dot = op.find(".set"); dot != std::string::npos && op.size() > dot + 4) {
    std::string aspect = op.substr(dot + 4);
    aspect[0] = static_cast<char>(aspect[0] - 'A' + 'a');
    // A missing or non-object field becomes an empty object so that update can merge the params
    // into it.
    if (!(*thing)[aspect].is_object()) (*thing)[aspect] = json::object();
    // failCount and failSome only steer how many items fail (see Failures), so they are kept out
    // of the stored field.
    json params = b.params;
    params.erase("failCount");
    params.erase("failSome");
    (*thing)[aspect].update(params);
  } else {
    // Unknown operations return before Record, so they log no change.
    return;
  }
  // The batch id on the change is what BatchRevert later matches on.
  st.Record(id, std::move(before), *thing, fmt::format("{} by {}", op, b.id), b.id);
}

// Hands Batch::Advance the current time, the step length and a callback that applies an item
// through ApplyItem, so the movie changes only on calls that advance the batch.
void Advance(State& st, Batch& b, int64_t stepMs) {
  b.Advance(Clock::now(), std::chrono::milliseconds(stepMs),
            [&](const std::string& id) { ApplyItem(st, b, id); });
}

// The poll link is left out once the batch is settled, which tells a client to stop polling.
Out BatchAnswer(Ctx& c, const Batch& b) {
  Out out;
  out.summary = fmt::format("Batch {} {}.", b.id, b.StateWords());
  out.data = b.Data();
  out.batch = json{{"batchId", b.id}, {"state", std::string(NameOf(b.state))}};
  out.links = json{{"dashboard", fmt::format("{}/batches/{}", c.appBase, b.id)}};
  if (!b.Settled()) out.next = json{{"poll", "/v1/batches/" + b.id}};
  return out;
}

// The batch is advanced before it is returned, so get, pause, resume, retry, cancel and revert all
// act on its up-to-date state.
Result<Batch*> FindBatch(Ctx& c) {
  auto it = c.st.batches.find(c.call.ids[0]);
  if (it == c.st.batches.end()) return NotFound(c.call.ids[0]);
  Advance(c.st, it->second, c.opt.batchStepMs);
  return &it->second;
}

// How many items fail on their first try: the failCount or failSome settings.
size_t Failures(const json& params, size_t total) {
  // An integer failCount wins and is clamped to 0..total, so 7 on 5 targets gives 5 and -3 gives
  // 0. A non-integer failCount is passed over and failSome is read instead.
  if (params.contains("failCount") && params["failCount"].is_number_integer()) {
    return static_cast<size_t>(
        std::clamp<int64_t>(params["failCount"].get<int64_t>(), 0, static_cast<int64_t>(total)));
  }
  // failSome fails one item plus a tenth, capped at the total: 25 targets give 1 + 2 = 3, and 0
  // targets give 0.
  if (params.value("failSome", false)) return std::min(total, 1 + total / 10);
  return 0;
}

// The request in one shape, whether it comes from a create call or a stored plan. A maxCredits of
// -1 means no cap.
struct Work {
  std::string operation, selectionId, onExceed;
  std::vector<std::string> targets;
  json params = json::object();
  int64_t maxCredits = -1;
};

// Checks run in this order: operation, empty targets, size limit, then each target. The first
// failure is returned.
Err CheckWork(Ctx& c, const Work& w) {
  if (!KnownOperation(w.operation)) {
    return Fail(400, "not_supported",
                fmt::format("ZORV doesn't run {} in batches.", Quote(w.operation)),
                "`zorv capabilities` lists what your account can run.");
  }
  if (w.targets.empty()) {
    return Fail(400, "missing_parameter", "Say what to work on.",
                "Add --target-ids, or --selection-id from `zorv select`.",
                {{"parameter", "targetIds"}});
  }
  if (w.targets.size() > kMaxTargets) {
    return Fail(400, "plan_limit_reached",
                fmt::format("A batch takes up to {} targets.", kMaxTargets),
                "Split the work into smaller batches.");
  }
  // The id prefix picks the lookup: scene_ and char_ ids must name a scene or a character, and any
  // other id must name a shot.
  for (const auto& id : w.targets) {
    Result<json*> t = id.rfind("scene_", 0) == 0  ? NeedScene(c.st, id)
                      : id.rfind("char_", 0) == 0 ? NeedCharacter(c.st, id)
                                                  : NeedShot(c.st, id);
    if (!t) return t.error();
  }
  return {};
}

// Validates, builds the batch, charges for the items within budget, then stores it. Every refusal
// returns before the batch is stored, so a failed start leaves no batch and no charge.
Result<Out> StartBatch(Ctx& c, const Work& w) {
  if (Err e = CheckWork(c, w)) return e;
  Batch b = Batch::Over(w.targets, Failures(w.params, w.targets.size()));
  b.id = c.st.NewId("batch");
  b.operation = w.operation;
  b.createdAt = NowRFC3339();
  b.selectionId = w.selectionId;
  b.onExceed = w.onExceed;
  b.params = w.params;
  b.unitCost = UnitCost(w.operation, w.params);
  Out out;
  // A cap counts only when it is given and the operation costs something, and the item count is
  // floored. A cap of 250 at 40 per item pays for 6, so 10 targets warn that 4 are past the cap.
  if (w.maxCredits >= 0 && b.unitCost > 0) {
    b.budgetItems = static_cast<size_t>(w.maxCredits / b.unitCost);
    if (b.budgetItems < w.targets.size()) {
      out.Warn("budget_reached",
               fmt::format("The cap of {} credits pays for {} of {} items; the batch {} there.",
                           w.maxCredits, b.budgetItems, w.targets.size(),
                           w.onExceed == "ask" ? "waits for you" : "pauses"),
               static_cast<int64_t>(w.targets.size() - b.budgetItems));
    }
  }
  // Only the items within budget are charged up front: 6 × 40 = 240 in that example. The rest are
  // charged when a resume lifts the cap.
  int64_t cost = b.unitCost * static_cast<int64_t>(std::min(b.budgetItems, w.targets.size()));
  if (Err e = CheckBalance(c.st, cost)) return e;
  // The balance before the charge feeds the credits block below.
  int64_t before = c.st.balance;
  if (cost > 0) c.st.Charge(cost, w.operation, b.id);
  b.spent = cost;
  b.lastTick = Clock::now();
  // The answer is built from the stored copy. The warnings are copied over because BatchAnswer
  // starts a fresh Out.
  auto& stored = c.st.batches[b.id] = b;
  Out answer = BatchAnswer(c, stored);
  answer.warnings = out.warnings;
  answer.summary = fmt::format("Batch {} is queued: {} on {}.", b.id, w.operation,
                               Count(w.targets.size(), "target"));
  answer.credits = CreditsBlock(cost, cost, before, c.st.balance);
  return answer;
}

// Errors from resolving the targets pass straight through. params is kept only when it is an
// object. A budget without fields means no cap and "stop".
Result<Work> WorkOf(Ctx& c) {
  const json& in = c.call.in;
  Work w;
  w.operation = Str(in, "operation");
  w.selectionId = Str(in, "selectionId");
  auto targets = Targets(c);
  if (!targets) return targets.error();
  w.targets = *targets;
  if (in.contains("params") && in["params"].is_object()) w.params = in["params"];
  if (in.contains("budget")) {
    w.maxCredits = in["budget"].value("maxCredits", int64_t{-1});
    w.onExceed = in["budget"].value("onExceed", "stop");
  }
  return w;
}

// Runs the same checks as a real start, but stores a plan instead of a batch and charges nothing.
Result<Out> PlanWork(Ctx& c, const Work& w) {
  if (Err e = CheckWork(c, w)) return e;
  int64_t unit = UnitCost(w.operation, w.params);
  // The estimate prices every target with no cap applied: 10 targets at 40 give 400, even with a
  // cap of 250.
  int64_t estimate = unit * static_cast<int64_t>(w.targets.size());
  std::string id = c.st.NewId("plan");
  std::string token = c.st.NewId("tok");
  c.st.plans[id] = {.id = id,
                    .operation = w.operation,
                    .targetIds = w.targets,
                    .params = w.params,
                    .maxCredits = w.maxCredits,
                    .onExceed = w.onExceed,
                    .estimate = estimate,
                    .confirmToken = token,
                    .createdAt = std::time(nullptr)};
  Out out;
  out.summary = fmt::format("Plan {}: {} on {} would cost ~{} credits. Nothing was charged.", id,
                            w.operation, Count(w.targets.size(), "target"), estimate);
  out.data = {{"planId", id},         {"operation", w.operation}, {"total", w.targets.size()},
              {"estimate", estimate}, {"perItem", unit},          {"confirmToken", token}};
  out.next = json{{"execute", fmt::format("/v1/plans/{}/execute", id)}};
  // Shows the estimate with nothing charged and the balance unchanged.
  out.credits = CreditsBlock(estimate, 0, c.st.balance, c.st.balance);
  return out;
}

Result<Out> BatchCreate(Ctx& c) {
  auto w = WorkOf(c);
  if (!w) return w.error();
  // Plan mode skips the idempotency check, so repeating a plan request makes a new plan each time.
  if (Str(c.call.in, "mode") == "plan") return PlanWork(c, *w);
  const std::string& key = c.call.idempotencyKey;
  // A key is tied to the whole input in compact JSON, so any changed field counts as different
  // work.
  std::string body = CompactJSON(c.call.in);
  if (!key.empty()) {
    auto it = c.st.idempotency.find(key);
    if (it != c.st.idempotency.end()) {
      if (it->second.first != body) {
        return Fail(409, "idempotency_key_reuse",
                    "That idempotency key was used for a different batch.",
                    "Use a new key for new work; reuse a key only to retry the same command.",
                    {{"batchId", it->second.second}});
      }
      // A replay advances the batch the key started and answers with it, charging nothing.
      Batch& b = c.st.batches[it->second.second];
      Advance(c.st, b, c.opt.batchStepMs);
      Out out = BatchAnswer(c, b);
      out.Warn("idempotent_replay",
               "This key already started this batch; nothing new was charged.");
      return out;
    }
  }
  auto out = StartBatch(c, *w);
  // The key is stored only after a successful start, so a refused request can be retried with the
  // same key.
  if (out && !key.empty()) c.st.idempotency[key] = {body, out->data["batchId"]};
  return out;
}

// Checks run in this order: the plan exists, the token matches, the plan is unused, then it has
// not expired.
Result<Out> PlanExecute(Ctx& c) {
  auto it = c.st.plans.find(c.call.ids[0]);
  if (it == c.st.plans.end()) return NotFound(c.call.ids[0]);
  Plan& plan = it->second;
  if (plan.confirmToken != Str(c.call.in, "confirmToken")) {
    return Fail(403, "permission_denied", "That confirm token isn't this plan's.",
                "Pass the confirmToken the plan handed back.");
  }
  if (plan.executed) {
    return Fail(409, "plan_used", "That plan has already been carried out.",
                "Make a new plan with `zorv batch create --mode plan`.");
  }
  if (plan.Expired(std::time(nullptr))) {
    return Fail(410, "plan_expired", "That plan is more than an hour old.",
                "Plans price the movie as it was; make a new one.");
  }
  // The batch is rebuilt from the plan's stored fields and goes through the same checks and charge
  // as a direct create.
  Work w;
  w.operation = plan.operation;
  w.targets = plan.targetIds;
  w.params = plan.params;
  w.maxCredits = plan.maxCredits;
  w.onExceed = plan.onExceed;
  auto out = StartBatch(c, w);
  // The plan is spent only when the batch starts, so a refusal such as a low balance leaves it
  // usable.
  if (out) plan.executed = true;
  return out;
}

// Charges for items about to run again, or past the old cap.
Result<int64_t> ChargeRerun(Ctx& c, Batch& b, size_t items) {
  // The balance is checked before the charge, so a refusal changes neither the balance nor spent.
  int64_t cost = b.unitCost * static_cast<int64_t>(items);
  if (Err e = CheckBalance(c.st, cost)) return e;
  if (cost > 0) c.st.Charge(cost, b.operation, b.id);
  b.spent += cost;
  return cost;
}

// When failed is set, the failed items are requeued and paid for. When remaining is set, the cap
// is lifted and the pending items past it are paid for.
Result<Out> Rerun(Ctx& c, bool failed, bool remaining) {
  auto b = FindBatch(c);
  if (!b) return b.error();
  Batch& batch = **b;
  // Ended batches can't be rerun. A batch that isn't settled is answered as it stands, with no
  // charge.
  if (batch.Ended()) {
    return Fail(409, "batch_finished",
                fmt::format("Batch {} is {}.", batch.id, NameOf(batch.state)),
                "Start a new batch for new work.");
  }
  if (!batch.Settled()) {
    Out out = BatchAnswer(c, batch);
    out.summary = fmt::format("Batch {} is already going.", batch.id);
    return out;
  }
  size_t again = failed ? batch.Count(ItemResult::kFailed) : 0;
  size_t beyond = remaining ? batch.PendingBeyondBudget() : 0;
  int64_t before = c.st.balance;
  // Both groups are paid for together: 3 failed items and 4 past the cap at 10 each cost 70.
  auto cost = ChargeRerun(c, batch, again + beyond);
  if (!cost) return cost.error();
  if (failed) batch.RequeueFailed();
  if (remaining) batch.budgetItems = SIZE_MAX;
  // The batch goes back to running only when something is left to run. Otherwise its state stays
  // as it was.
  if (again > 0 || (remaining && batch.Count(ItemResult::kPending) > 0)) {
    batch.state = BatchState::kRunning;
    batch.lastTick = Clock::now();
  }
  Out out = BatchAnswer(c, batch);
  out.credits = CreditsBlock(*cost, *cost, before, c.st.balance);
  return out;
}

Result<Out> BatchCancel(Ctx& c) {
  auto b = FindBatch(c);
  if (!b) return b.error();
  Batch& batch = **b;
  // Only batches that are still going, or are paused, can be cancelled.
  if (batch.Settled() && batch.state != BatchState::kPaused) {
    return Fail(409, "batch_finished",
                fmt::format("Batch {} is already {}.", batch.id, NameOf(batch.state)));
  }
  // The pending and refundable counts are taken before the state changes.
  size_t waiting = batch.Count(ItemResult::kPending);
  size_t refundable = batch.Refundable();
  batch.state = BatchState::kCancelled;
  Out out;
  int64_t before = c.st.balance;
  // Credits come back only when reclaimCredits is set. They are returned as a negative charge of
  // the unit cost times the refundable items.
  if (c.call.in.value("reclaimCredits", false)) {
    int64_t back = batch.unitCost * static_cast<int64_t>(refundable);
    if (back > 0) c.st.Charge(-back, batch.operation + " refund", batch.id);
    batch.refunded += back;
    out = BatchAnswer(c, batch);
    out.credits = CreditsBlock(0, 0, before, c.st.balance);
    (*out.credits)["refunded"] = back;
  } else {
    out = BatchAnswer(c, batch);
  }
  out.summary =
      fmt::format("Batch {} is cancelled; {} never ran.", batch.id, Count(waiting, "item"));
  return out;
}

Result<Out> BatchRevert(Ctx& c) {
  auto b = FindBatch(c);
  if (!b) return b.error();
  // The batch's changes not undone yet, newest first. Every lock is checked before anything
  // is put back, so a refusal leaves the movie as it was.
  std::vector<const Change*> mine;
  for (auto it = c.st.changes.rbegin(); it != c.st.changes.rend(); ++it) {
    if (it->batchId == (*b)->id && !it->reverted) mine.push_back(&*it);
  }
  for (const Change* ch : mine) {
    if (Err e = CheckUnlocked(c.st, ch->targetId)) return e;
  }
  // Restoring newest first means that when one target has several changes, the oldest change's
  // before copy is applied last, so the target ends as it was before the batch.
  for (const Change* ch : mine) {
    json* now = c.st.movie.Shot(ch->targetId);
    if (now == nullptr) now = c.st.movie.Scene(ch->targetId);
    // A target that has been deleted since is skipped.
    if (now != nullptr) *now = ch->before;
  }
  // Every change of the batch is flagged, and the revert itself records no new change.
  for (auto& ch : c.st.changes) {
    if (ch.batchId == (*b)->id) ch.reverted = true;
  }
  Out out;
  out.summary = fmt::format("Undid {} of batch {}.", Count(mine.size(), "change"), (*b)->id);
  out.data = {{"batchId", (*b)->id}, {"reverted", mine.size()}};
  return out;
}

}  // namespace

// Registers the batch and plan handlers under their route commands.
void AddGenerateHandlers(HandlerMap& m) {
  m["batch create"] = BatchCreate;
  m["batch list"] = [](Ctx& c) -> Result<Out> {
    std::string want = Str(c.call.in, "state");
    json items = json::array();
    for (auto& [id, b] : c.st.batches) {
      // Every batch is advanced, including those the state filter then drops.
      Advance(c.st, b, c.opt.batchStepMs);
      if (!want.empty() && NameOf(b.state) != want) continue;
      items.push_back(b.Data());
    }
    Out out;
    out.summary = fmt::format("{}.", Count(items.size(), "batch"));
    // Counts other than one get the "batches" wording directly.
    if (items.size() != 1) out.summary = fmt::format("{} batches.", items.size());
    out.data = {{"items", items}, {"total", items.size()}};
    return out;
  };
  m["batch get"] = [](Ctx& c) -> Result<Out> {
    auto b = FindBatch(c);
    if (!b) return b.error();
    return BatchAnswer(c, **b);
  };
  m["batch pause"] = [](Ctx& c) -> Result<Out> {
    auto b = FindBatch(c);
    if (!b) return b.error();
    // Only batches that haven't settled can be paused.
    if ((*b)->Settled()) {
      return Fail(409, "batch_not_running",
                  fmt::format("Batch {} isn't running; it is {}.", (*b)->id, NameOf((*b)->state)));
    }
    (*b)->state = BatchState::kPaused;
    return BatchAnswer(c, **b);
  };
  m["batch resume"] = [](Ctx& c) {
    // --only picks what to rerun: "failed" reruns only failed items, "all" reruns failed items and
    // those past the cap, and anything else, empty included, reruns only the items past the cap.
    std::string only = Str(c.call.in, "only");
    return Rerun(c, only == "failed" || only == "all", only != "failed");
  };
  m["batch cancel"] = BatchCancel;
  // Retry reruns the failed items and leaves the cap as it is.
  m["batch retry"] = [](Ctx& c) { return Rerun(c, true, false); };
  m["batch revert"] = BatchRevert;
  m["plan execute"] = PlanExecute;
}

}  // namespace zorv::sandbox
