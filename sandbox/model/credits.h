// The price list and the credits an answer reports: what one item of an operation costs,
// which operations run in batches, and the balance check before spending. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/state.h"

namespace zorv::sandbox {

/// Credits one item of an operation costs with these settings; 0 for free edits.
int64_t UnitCost(std::string_view operation, const json& params);
/// Whether ZORV runs this operation in batches.
bool KnownOperation(std::string_view operation);

/// The credits block of an answer.
json CreditsBlock(int64_t estimate, int64_t spent, int64_t before, int64_t after);
/// 402 insufficient_credits when the balance can't cover `cost`.
Err CheckBalance(const State& st, int64_t cost);

}  // namespace zorv::sandbox
