#include "command/batch.h"

#include "base/url.h"

namespace zorv::command {

namespace {

// Strict in the manner of the envelope: integers must be integers, the state a string.
bool ReadView(const nlohmann::json& d, BatchView& v) {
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
  if (!(str("state", v.state) && i64("total", v.total) && i64("succeeded", v.succeeded) &&
        i64("failed", v.failed) && i64("pending", v.pending))) {
    return false;
  }
  // The counts are added up for the progress line: a negative one, or two whose sum does not
  // fit, is not a count.
  return v.total >= 0 && v.succeeded >= 0 && v.failed >= 0 && v.pending >= 0 &&
         v.succeeded <= INT64_MAX - v.failed;
}

}  // namespace

Err DecodeInto(const api::Response& resp, const std::function<bool(const nlohmann::json&)>& read) {
  if (!resp.envelope.data) return NewErr("ZORV sent nothing back");
  if (!read(*resp.envelope.data)) return NewErr("ZORV sent something we could not read");
  return {};
}

Err ReadBatch(const api::Response& resp, BatchView& v) {
  v = {};
  return DecodeInto(resp, [&v](const nlohmann::json& d) { return ReadView(d, v); });
}

bool IsTerminal(std::string_view state) {
  return state == "paused" || state == "cancelled" || state == "completed" ||
         state == "completed_with_failures";
}

std::chrono::seconds PollInterval(std::chrono::nanoseconds sinceStart) {
  using namespace std::chrono_literals;
  if (sinceStart < 30s) return 1s;
  if (sinceStart < 300s) return 5s;
  return 15s;
}

Result<api::Response> Poll(const Context& ctx, const api::Client& client, const std::string& id) {
  return client.Do(ctx, "GET", "/v1/batches/" + url::PathSegment(id), {}, nullptr, "");
}

}  // namespace zorv::command
