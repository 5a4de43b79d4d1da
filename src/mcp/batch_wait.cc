// batch_wait: follows a batch by polling it until it ends, the wait asked for is over or the
// server starts closing, reporting each poll as progress.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "command/batch.h"
#include "command/bind.h"
#include "mcp/bounded.h"
#include "mcp/calls.h"

namespace zorv::mcp {

namespace {

constexpr int64_t kDefaultWaitSeconds = 45;
constexpr int64_t kMaxWaitSeconds = 3600;
// A batch's state is one word; anything longer is cut well before the general limit.
constexpr size_t kStateCap = 64;

using Clock = std::chrono::steady_clock;

json IntArg(const json& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() ? json(nullptr) : *it;
}

}  // namespace

json Caller::WaitBatch(Context& ctx, Allowance& a, const json& args, const ProgressFn& progress,
                       const Context* patience) {
  if (!args.is_object()) {
    return ErrorResult(NewSyntaxError("The arguments of batch_wait must be an object."));
  }
  const routes::Route* get = routes::Lookup("batch", "get");
  for (const auto& [k, v] : args.items()) {
    if (k != "batchId" && k != "seconds") {
      return ErrorResult(NewSyntaxError(fmt::format("batch_wait doesn't take {}.", k),
                                        "It takes: batchId, seconds."));
    }
  }
  auto idIt = args.find("batchId");
  if (idIt == args.end() || !idIt->is_string()) {
    return ErrorResult(NewSyntaxError("batch_wait needs a batchId.",
                                      "Give the batch id that batch_create handed back, "
                                      "like batch_01H8N4."));
  }
  const std::string id = idIt->get<std::string>();
  if (auto checked = command::Bind(*get, {{"batchId", id}}); !checked) {
    return ErrorResult(checked.error(), get);
  }
  const Asked asked{.route = *get, .args = args};
  int64_t seconds = kDefaultWaitSeconds;
  if (json s = IntArg(args, "seconds"); !s.is_null()) {
    if (!s.is_number_integer() || s.get<int64_t>() < 1 || s.get<int64_t>() > kMaxWaitSeconds) {
      return ErrorResult(
          NewSyntaxError(fmt::format("seconds takes a whole number from 1 to {}.", kMaxWaitSeconds),
                         "How long to wait at most before the batch's current state comes back."));
    }
    seconds = s.get<int64_t>();
  }
  auto p = Provider();
  if (!p) return ErrorResult(p.error());
  // Waiting is the call's work: the limit counts from the end of the wait it was asked for.
  a.deadline += std::chrono::seconds(seconds);
  const api::Client service = ClientFor(a, *p);

  const auto started = Clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  for (int64_t polls = 1;; ++polls) {
    // The last poll's reply is gone: its room goes back before the next one is read.
    memory_.Give(std::exchange(a.taken, 0));
    a.read = 0;
    auto resp = command::Poll(ctx, service, id);
    if (!resp) return ErrorResult(a.HeldUp(resp.error(), "ZORV"));
    command::BatchView v;
    if (Err e = command::ReadBatch(*resp, v)) return ErrorResult(e);
    if (progress) {
      progress(polls, fmt::format("{}: {} of {} done, {} failed", Shown(v.state, kStateCap),
                                  v.succeeded + v.failed, v.total, v.failed));
    }
    // The answer's own last line names the next step for the state the batch stopped in.
    if (command::IsTerminal(v.state)) return Success(asked, *resp);
    const auto wait = command::PollInterval(Clock::now() - started);
    if (patience != nullptr && patience->Done()) {
      return Success(asked, *resp,
                     fmt::format("Still {}: zorv-mcp is closing.\n", Shown(v.state, kStateCap)));
    }
    if (Clock::now() + wait > deadline) {
      return Success(asked, *resp,
                     fmt::format("Still {} after {} s.\n", Shown(v.state, kStateCap), seconds));
    }
    // The wait is cut short when the server starts closing, to report where the batch is.
    for (const auto end = Clock::now() + wait; Clock::now() < end;) {
      if (patience != nullptr && patience->Done()) break;
      if (ctx.WaitFor(std::min<Clock::duration>(end - Clock::now(), kWaitSlice))) {
        return ErrorResult(ctx.Error());
      }
    }
    if (ctx.Done()) return ErrorResult(ctx.Error());
  }
}

}  // namespace zorv::mcp
