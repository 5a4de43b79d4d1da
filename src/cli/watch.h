// Batch watching on a terminal: follows a batch to an end state with a live counter, polling on
// the command layer's schedule; an interrupt between polls only detaches.
#pragma once

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "terminal/writer.h"

namespace zorv::cli {

Err WatchBatch(Context& ctx, const terminal::Writer& w, api::Client& client, api::Response first);

}  // namespace zorv::cli
