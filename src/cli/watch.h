// Batch watching: follows a batch to an end state with a live counter, polling on a schedule
// that slows down the longer the batch runs; an interrupt between polls only detaches.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "ui/writer.h"

namespace zorv::cli {

/// The progress of one batch, as a reply's data tells it.
struct batchView {
  std::string State;
  int64_t Total = 0, Succeeded = 0, Failed = 0, Pending = 0;
};

Err watchBatch(Context& ctx, const ui::Writer& w, api::Client& client, api::Response first);
bool terminal(std::string_view state);
std::chrono::seconds pollInterval(std::chrono::nanoseconds sinceStart);

/// Reads the reply's data with `read`: "ZORV sent nothing back" when the reply has no data,
/// "ZORV sent something we could not read" when `read` says it does not fit. A null data is
/// read as an empty record.
Err decodeInto(const api::Response& resp, const std::function<bool(const nlohmann::json&)>& read);

/// Reads the batch's progress from the reply's data, with decodeInto's errors.
Err ReadBatch(const api::Response& resp, batchView& v);

}  // namespace zorv::cli
