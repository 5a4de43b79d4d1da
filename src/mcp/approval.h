// The person's approval of one call, under --ask: before a call that can spend credits (with
// ZORV's own price and the balance) or that cannot be undone, the client shows the person a
// form saying what would run on what; only a yes lets the call go on. No, a dismissed form, an
// answer that is not a yes, a client that cannot show forms, or no answer by the call's limit:
// nothing is sent. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/client.h"
#include "base/context.h"
#include "base/result.h"
#include "mcp/ask.h"
#include "mcp/tools.h"
#include "routes/route.h"

namespace zorv::mcp {

/// What the person is shown: the tool, its targets and settings, and for a spend the price.
struct Proposal {
  std::string tool;
  std::string title;
  std::vector<std::string> targets;  ///< ids, as the call names them
  std::string settings;              ///< the other arguments, compact
  bool spends = false;
  bool destructive = false;
  std::optional<int64_t> price;    ///< ZORV's estimate, in credits
  std::optional<int64_t> perItem;  ///< the estimate per target, when ZORV could not count them
  std::optional<int64_t> cap;      ///< the most the call may spend
  std::optional<int64_t> balance;  ///< the credits left
};

/// True when `sel` has the person approve this call first. A batch only planned spends nothing.
bool NeedsApproval(const Selection& sel, const routes::Route& r, const json& args);

/// The form of elicitation/create for `p`: its message and a one-field schema (approve: yes or
/// no). It never asks for anything secret.
json ApprovalForm(const Proposal& p);
/// The key the approval of exactly this call is asked under: the tool, its arguments, the
/// price and the cap.
std::string ApprovalKey(const Proposal& p, const json& args);

/// Runs one free request of the service for the approval (the estimate, the balance) and
/// gives its answer.
using QuoteFn = std::function<Result<api::Response>(const routes::Route& r, const json& args)>;

/// Asks for the approval of the call of `r` with `args`. Returns the result to answer with
/// instead of running (a refusal, the person's no, or the placeholder of a call that waits
/// for the client's input); nothing when the person said yes. A yes to a spend at a price
/// ZORV gave sets `approvedPrice`: the call may spend no more than that.
std::optional<json> SeekApproval(const Context& ctx, std::chrono::steady_clock::time_point deadline,
                                 ClientAsk* ask, const Selection& sel, const routes::Route& r,
                                 const json& args, const QuoteFn& quote,
                                 std::optional<int64_t>* approvedPrice = nullptr);

}  // namespace zorv::mcp
