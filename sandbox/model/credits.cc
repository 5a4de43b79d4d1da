/*
 * Prices operations, decides which operation names run in batches, and checks a balance against a
 * cost, building the 402 answer when it falls short.
 */
#include "sandbox/model/credits.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "routes/route.h"

namespace zorv::sandbox {

int64_t UnitCost(std::string_view op, const json& params) {
  if (op == "shot.render") {
    std::string q = params.is_object() ? params.value("quality", "standard") : "standard";
    std::string r = params.is_object() ? params.value("resolution", "720p") : "720p";
    // Unknown quality counts as standard, and 1080p is 1.5 times in integer math: standard 1080p
    // costs 25 * 3 / 2 = 37, high 4k costs 180; operations missing from the table below cost 0.
    int64_t base = q == "draft" ? 10 : q == "high" ? 60 : 25;
    return r == "4k" ? base * 3 : r == "1080p" ? base * 3 / 2 : base;
  }
  static const std::map<std::string, int64_t, std::less<>> kPrices = {
      {"firstFrame.generate", 4}, {"speech.generate", 2},   {"scene.segmentIntoShots", 3},
      {"cut.assemble", 20},       {"reframe.generate", 12}, {"lora.train", 150},
      {"mocap.extract", 30}};
  auto it = kPrices.find(op);
  return it == kPrices.end() ? 0 : it->second;
}

bool KnownOperation(std::string_view op) {
  // Free operations price at 0, so they are known only through a route whose batchable name
  // matches.
  if (op == "shot.render" || UnitCost(op, json::object()) > 0) return true;
  return std::any_of(routes::All().begin(), routes::All().end(), [&](const routes::Route& r) {
    return !r.batchable.empty() && r.batchable == op;
  });
}

json CreditsBlock(int64_t estimate, int64_t spent, int64_t before, int64_t after) {
  return {
      {"estimate", estimate}, {"spent", spent}, {"balanceBefore", before}, {"balanceAfter", after}};
}

Err CheckBalance(const State& st, int64_t cost) {
  // A cost equal to the balance passes; balance 30 and cost 37 fail with shortBy 7.
  if (cost <= st.balance) return {};
  int64_t shortBy = cost - st.balance;
  return Fail(402, "insufficient_credits",
              fmt::format("That needs {} credits and you have {}.", cost, st.balance),
              "Top up, or make the work smaller: `zorv estimate` prices it first.",
              {{"shortBy", shortBy}, {"balance", st.balance}, {"estimate", cost}});
}

}  // namespace zorv::sandbox
