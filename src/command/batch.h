// Batch reading and waiting: the progress of a batch as a reply tells it, the states it ends
// in, the schedule that polls it (slower the longer it runs), and one poll. Both front ends
// wait on these rules; each decides what to show and when to stop. Pure apart from Poll;
// thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "base/result.h"

namespace zorv::command {

/// The progress of one batch, as a reply's data tells it.
struct BatchView {
  std::string state;
  int64_t total = 0, succeeded = 0, failed = 0, pending = 0;
};

/// Reads the reply's data with `read`: "ZORV sent nothing back" when the reply has no data,
/// "ZORV sent something we could not read" when `read` says it does not fit. A null data is
/// read as an empty record.
Err DecodeInto(const api::Response& resp, const std::function<bool(const nlohmann::json&)>& read);

/// Reads the batch's progress from the reply's data, with DecodeInto's errors.
Err ReadBatch(const api::Response& resp, BatchView& v);

/// True for the states a batch does not leave on its own: paused, cancelled, completed,
/// completed_with_failures.
bool IsTerminal(std::string_view state);

/// How long to wait before the next poll of a batch watched for `sinceStart`: 1 s for the
/// first 30 s, 5 s until 5 min, then 15 s.
std::chrono::seconds PollInterval(std::chrono::nanoseconds sinceStart);

/// One poll: GET of the batch `id`.
Result<api::Response> Poll(const Context& ctx, const api::Client& client, const std::string& id);

}  // namespace zorv::command
