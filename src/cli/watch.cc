#include "cli/watch.h"

#include <fmt/format.h>

#include "base/http.h"
#include "base/url.h"
#include "ui/progress.h"

namespace zorv::cli {

namespace {

// Strict in the manner of the envelope: integers must be integers, the state a string.
bool readView(const nlohmann::json& d, batchView& v) {
  if (d.is_null()) return true;
  if (!d.is_object()) return false;
  auto str = [&d](const char* k, std::string& out) {
    auto it = d.find(k);
    if (it == d.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto i64 = [&d](const char* k, int64_t& out) {
    auto it = d.find(k);
    if (it == d.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    out = it->get<int64_t>();
    return true;
  };
  if (!(str("state", v.State) && i64("total", v.Total) && i64("succeeded", v.Succeeded) &&
        i64("failed", v.Failed) && i64("pending", v.Pending))) {
    return false;
  }
  // The counts are added up for the progress line: a negative one, or two whose sum does not
  // fit, is not a count.
  return v.Total >= 0 && v.Succeeded >= 0 && v.Failed >= 0 && v.Pending >= 0 &&
         v.Succeeded <= INT64_MAX - v.Failed;
}

}  // namespace

Err decodeInto(const api::Response& resp, const std::function<bool(const nlohmann::json&)>& read) {
  if (!resp.Envelope.Data) return NewErr("ZORV sent nothing back");
  if (!read(*resp.Envelope.Data)) return NewErr("ZORV sent something we could not read");
  return {};
}

Err ReadBatch(const api::Response& resp, batchView& v) {
  v = {};
  return decodeInto(resp, [&v](const nlohmann::json& d) { return readView(d, v); });
}

bool terminal(std::string_view state) {
  return state == "paused" || state == "cancelled" || state == "completed" ||
         state == "completed_with_failures";
}

std::chrono::seconds pollInterval(std::chrono::nanoseconds sinceStart) {
  using namespace std::chrono_literals;
  if (sinceStart < 30s) return 1s;
  if (sinceStart < 300s) return 5s;
  return 15s;
}

Err watchBatch(Context& ctx, const ui::Writer& w, api::Client& client, api::Response first) {
  const auto& block = first.Envelope.Batch;
  if (!block || block->BatchID.empty()) {
    w.Render(first);
    return {};
  }
  const std::string id = block->BatchID;
  const auto started = ui::Progress::Clock::now();
  ui::Progress progress(ctx, w, "starting");
  api::Response current = std::move(first);
  for (;;) {
    batchView v;
    if (Err e = ReadBatch(current, v)) return e;
    progress.Update(ui::BatchLine(v.State, v.Succeeded + v.Failed, v.Total, v.Failed, started));
    if (terminal(v.State)) {
      progress.Stop();
      w.Render(current);
      if (v.Failed > 0) {
        w.Errf(
            "  {} didn't make it. To run just those again:\n    zorv batch retry {} --only "
            "failed\n\n",
            v.Failed, id);
      }
      return {};
    }
    if (ctx.WaitFor(pollInterval(ui::Progress::Clock::now() - started))) {
      progress.Stop();
      w.Errf(
          "\n  Stopped watching. The render keeps going — ZORV is doing it, not this "
          "terminal.\n    zorv batch get {}\n\n",
          id);
      return {};
    }
    auto next = client.Do(ctx, "GET", "/v1/batches/" + url::PathSegment(id), {}, nullptr, "");
    if (!next) return next.error();
    current = std::move(*next);
  }
}

}  // namespace zorv::cli
