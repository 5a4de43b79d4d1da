/*
 * Decides whether a tool call must first get the person's yes, and asks for it. NeedsApproval
 * compares the session's ask flags with the route's traits. SeekApproval then fills a Proposal:
 * the tool, title and flags from the route, targets and settings from the arguments through
 * Describe, and for a spend a price from Price's free quote requests. It puts Message and the
 * one-field form to the client under ApprovalKey. The client's status and action become nothing
 * for a yes, or a Refusal result for anything else, and a priced yes can hand back the approved
 * price.
 */
#include "mcp/approval.h"

#include <fmt/format.h>

#include <algorithm>

#include "command/bind.h"
#include "command/kind.h"
#include "mcp/bounded.h"
#include "mcp/names.h"
#include "mcp/results.h"
#include "mcp/route_traits.h"
#include "ui/format.h"

namespace zorv::mcp {

namespace {

using Clock = std::chrono::steady_clock;

// Message lists at most this many targets: for 13 targets it shows the first 10, then " and 3
// more".
constexpr size_t kShownTargets = 10;
// The length bound handed to Shown for the settings text; each target gets a bound of 80 instead.
constexpr size_t kSettingsCap = 600;

// This is the only route priced through the estimate route, and the only one that skips approval
// in plan mode.
bool IsBatchCreate(const routes::Route& r) { return r.noun == "batch" && r.verb == "create"; }

bool EndsWith(std::string_view s, std::string_view tail) {
  // The name must be longer than the tail, so "shotId" matches "Id" but a key named just "Id" does
  // not.
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// An argument that names what the call works on: shotId, targetIds, selectionId, ...
bool NamesTargets(std::string_view name) { return EndsWith(name, "Id") || EndsWith(name, "Ids"); }

// Gives nothing for a non-object value, a missing key, or a number that is not an integer such as
// 12.5. The callers then fall back to the envelope's credits.
std::optional<int64_t> Int(const json& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(std::string(key));
  if (it == v.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// 1 gives "1 credit", 1234 gives "1,234 credits", and 0 takes the plural.
std::string Credits(int64_t n) {
  return fmt::format("{} credit{}", ui::Commas(n), n == 1 ? "" : "s");
}

// The proposal's targets and settings from the call's arguments.
void Describe(Proposal& p, const json& args) {
  // Non-object arguments leave both targets and settings empty, so Message reports that the tool
  // works on the project as a whole.
  if (!args.is_object()) return;
  json rest = json::object();
  for (const auto& [k, v] : args.items()) {
    if (!NamesTargets(k)) {
      rest[k] = v;
      continue;
    }
    // A string is one target and an array adds each item, dumping any non-string item as JSON
    // text. An Id-named key holding a number or an object falls through to the settings.
    if (v.is_string()) {
      p.targets.push_back(v.get<std::string>());
    } else if (v.is_array()) {
      for (const auto& id : v)
        p.targets.push_back(id.is_string() ? id.get<std::string>() : id.dump());
    } else {
      rest[k] = v;
    }
  }
  // Settings go on one compact line, with invalid UTF-8 replaced rather than thrown on. They stay
  // empty when every key named targets.
  if (!rest.empty()) p.settings = rest.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ZORV's price of the call and the balance, through free requests. An error is the call's own
// (an id that does not exist, no sign-in): the call would fail the same way.
Err Price(Proposal& p, const Selection& sel, const routes::Route& r, const json& args,
          const QuoteFn& quote) {
  // The cap starts as the budget the call itself gives, read at the parameter's dotted path when
  // it has one, and only when that value is an integer.
  if (const routes::Param* budget = BudgetParam(r); budget != nullptr) {
    const std::string path(budget->dotted.empty() ? budget->name : budget->dotted);
    if (const json* v = command::ValueAt(args, path); v != nullptr && v->is_number_integer()) {
      p.cap = v->get<int64_t>();
    }
  }
  // The session's maxCredits wins when there is no budget or when it is lower. A budget of 50 with
  // maxCredits 10 gives a cap of 10; a budget of 5 with maxCredits 10 keeps 5.
  if (sel.maxCredits && (!p.cap || *sel.maxCredits < *p.cap)) p.cap = sel.maxCredits;

  // The estimate prices batch operations: what batch_create runs is priced exactly as sent.
  const routes::Route* estimate = routes::Lookup("estimate", "");
  // Only batch_create with an operation is quoted, and the quote carries just operation, targetIds
  // and params.
  if (IsBatchCreate(r) && estimate != nullptr && args.contains("operation")) {
    json q = {{"operation", args["operation"]}};
    if (args.contains("targetIds")) q["targetIds"] = args["targetIds"];
    if (args.contains("params")) q["params"] = args["params"];
    auto got = quote(*estimate, q);
    if (!got) {
      // An estimate failure that the model reader classes as unsupported is passed over, leaving
      // no price, so Message says ZORV gives no estimate. Any other error ends the approval.
      if (command::KindOf(got.error(), command::Reader::kModel) != command::Kind::kUnsupported) {
        return got.error();
      }
    } else {
      const api::Envelope& env = got->envelope;
      const json data = env.data.value_or(json());
      // Without target ids (a selection) ZORV prices one item; the selection sets how many.
      if (args.contains("targetIds")) {
        p.price = Int(data, "estimate");
        if (!p.price && env.credits) p.price = env.credits->estimate;
      } else {
        p.perItem = Int(data, "perItem");
      }
      // The balance comes from the estimate's data, else from the credits' balance before the
      // call.
      p.balance = Int(data, "balance");
      if (!p.balance && env.credits) p.balance = env.credits->balanceBefore;
    }
  }
  // A separate balance request runs only when no balance came from an estimate. Unlike the
  // estimate, any error from it ends the approval, and its fallback is balanceAfter.
  if (!p.balance) {
    if (const routes::Route* balance = routes::Lookup("credits", "balance"); balance != nullptr) {
      auto got = quote(*balance, json::object());
      if (!got) return got.error();
      p.balance = Int(got->envelope.data.value_or(json()), "balance");
      if (!p.balance && got->envelope.credits) p.balance = got->envelope.credits->balanceAfter;
    }
  }
  return {};
}

std::string Message(const Proposal& p) {
  // The opening sentence follows the spends and destructive flags; a proposal with neither flag
  // set gets the destructive wording.
  std::string m = p.spends && p.destructive
                      ? "An agent wants to spend credits on a step that removes or overwrites work."
                  : p.spends ? "An agent wants to spend credits."
                             : "An agent wants to take a step that removes or overwrites work.";
  m += fmt::format("\n\nTool: {} — {}", p.tool, p.title);
  if (p.targets.empty()) {
    m += "\nOn: nothing named; the tool works on the project as a whole";
  } else {
    std::string shown;
    for (size_t i = 0; i < p.targets.size() && i < kShownTargets; ++i) {
      shown += (i ? ", " : "") + Shown(p.targets[i], 80);
    }
    if (p.targets.size() > kShownTargets) {
      shown += fmt::format(" and {} more", p.targets.size() - kShownTargets);
    }
    m += fmt::format("\nOn {} target{}: {}", p.targets.size(), p.targets.size() == 1 ? "" : "s",
                     shown);
  }
  if (!p.settings.empty()) m += "\nWith: " + Shown(p.settings, kSettingsCap);
  // Price, cap and balance appear only for a spend, so a destructive-only form has no Price line.
  if (p.spends) {
    // A total estimate is preferred over a per-item one, and the cap is appended to whichever
    // price line was written.
    if (p.price) {
      m += fmt::format("\nPrice: ~{} (ZORV's estimate)", Credits(*p.price));
    } else if (p.perItem) {
      m += fmt::format("\nPrice: ~{} per target (ZORV's estimate); the selection decides how many",
                       Credits(*p.perItem));
    } else {
      m += "\nPrice: ZORV gives no estimate for this tool in advance";
    }
    if (p.cap) m += fmt::format("; it may spend at most {}", Credits(*p.cap));
    if (p.balance) m += fmt::format("\nYour balance: {}", Credits(*p.balance));
  }
  m += "\n\nRun it?";
  return m;
}

// Builds the error result twice over: as text ("✗", the message, the remedy) and as
// structuredContent with the kind, message and remedy. It is marked isError.
json Refusal(std::string kind, std::string message, std::string remedy) {
  std::string text = fmt::format("✗ {}\n\n  {}", message, remedy);
  return {{"content", json::array({TextBlock(std::move(text))})},
          {"structuredContent",
           {{"error", {{"kind", std::move(kind)}, {"message", message}, {"remedy", remedy}}}}},
          {"isError", true}};
}

// The closing phrase of every refusal: a spend speaks of credits, anything else of changes.
std::string What(const Proposal& p) {
  return p.spends ? "nothing was spent" : "nothing was changed";
}

}  // namespace

// Plan mode on batch_create returns false before any flag is read, so a planned batch goes through
// unasked even with both asks set.
bool NeedsApproval(const Selection& sel, const routes::Route& r, const json& args) {
  // A batch that is only planned is priced and shown, never run, charged or applied.
  if (IsBatchCreate(r) && args.is_object() && args.value("mode", json()) == "plan") return false;
  // Each trait counts only when the session asks about it, so a delete under --ask credits alone
  // needs no approval.
  return (sel.askCredits && SpendsCredits(r)) || (sel.askDestructive && IsDestructive(r));
}

// The schema has exactly one required boolean, approve, and its description tells the person that
// a no sends nothing.
json ApprovalForm(const Proposal& p) {
  return {{"message", Message(p)},
          {"requestedSchema",
           {{"type", "object"},
            {"properties",
             {{"approve",
               {{"type", "boolean"},
                {"title", "Run it"},
                {"description", "Yes runs it. No stops it, and nothing is sent to ZORV."}}}}},
            {"required", {"approve"}}}}};
}

// Price, perItem and cap join the tool and the arguments in the key, so a yes given at one price
// is not reused when the quote changes. The balance is left out.
std::string ApprovalKey(const Proposal& p, const json& args) {
  return QuestionKey("approve", {{"tool", p.tool},
                                 {"arguments", args},
                                 {"price", p.price ? json(*p.price) : json()},
                                 {"perItem", p.perItem ? json(*p.perItem) : json()},
                                 {"cap", p.cap ? json(*p.cap) : json()}});
}

std::optional<json> SeekApproval(const Context& ctx, Clock::time_point deadline, ClientAsk* ask,
                                 const Selection& sel, const routes::Route& r, const json& args,
                                 const QuoteFn& quote, std::optional<int64_t>* approvedPrice) {
  Proposal p;
  p.tool = ToolName(r);
  p.title = std::string(Title(r));
  // Both flags are masked by the session's asks, so the message and the pricing follow only what
  // was asked about.
  p.spends = sel.askCredits && SpendsCredits(r);
  p.destructive = sel.askDestructive && IsDestructive(r);
  // Without a client that can elicit, the call is refused before any quote request goes out. The
  // remedy depends on whether the call spends.
  if (ask == nullptr || !ask->Caps().elicitation) {
    return Refusal(
        "approval_unavailable",
        fmt::format("{} needs the person's approval first, and this client can't show "
                    "zorv-mcp's approval form, so {}.",
                    p.tool, What(p)),
        p.spends ? "Tell the person: to let an agent spend with this client, start zorv-mcp with "
                   "--allow-credits (and --max-credits N for a cap) instead of --ask credits; or "
                   "use a client that supports forms (elicitation)."
                 : "Tell the person: to let an agent take steps that can't be undone with this "
                   "client, start zorv-mcp without --ask destructive; or use a client that "
                   "supports forms (elicitation).");
  }
  Describe(p, args);
  if (p.spends) {
    // Pricing runs only for a spend. Its error belongs to the call itself and returns as an
    // ErrorResult, not a refusal.
    if (Err e = Price(p, sel, r, args, quote)) return ErrorResult(e, &r);
  }
  const Answer a = ask->Ask(ApprovalKey(p, args), kElicit, ApprovalForm(p), ctx, deadline);
  const std::string no = fmt::format("{} did not run and {}.", p.tool, What(p));
  switch (a.status) {
    // The pending case answers with empty, non-error content and leaves the call unrun.
    case Answer::Status::kPending:
      // The client repeats the call with the person's answer.
      return json{{"content", json::array()}, {"isError", false}};
    case Answer::Status::kUnsupported:
      return Refusal(
          "approval_unavailable", "This client can't show zorv-mcp's approval form: " + no,
          "Tell the person to start zorv-mcp with --allow-credits instead of --ask credits, "
          "or without --ask destructive, or to use a client that supports forms.");
    case Answer::Status::kCancelled:
      // A cancelled answer is reported as the context's cancellation when the context is done;
      // otherwise the deadline passed first.
      if (ctx.Done()) return ErrorResult(kErrCancelled, &r);
      return Refusal("no_approval", "No answer came from the person in time: " + no,
                     "Ask the person whether they want it, then call the tool again.");
    case Answer::Status::kRefused:
      return Refusal("no_approval", "The client could not ask the person: " + no,
                     "Ask the person whether they want it, then call the tool again.");
    case Answer::Status::kAnswered:
      break;
  }
  const json& res = a.result;
  const json action = res.value("action", json());
  // Accept is a yes only when content.approve is the boolean true. False is the person's no, and a
  // missing or non-boolean field is treated as no answer.
  if (action == "accept") {
    auto content = res.find("content");
    if (content != res.end() && content->is_object()) {
      auto approve = content->find("approve");
      if (approve != content->end() && approve->is_boolean()) {
        if (approve->get<bool>()) {
          // The approved price goes back only to a caller that passed a pointer, for a spend, with
          // a positive total; a per-item estimate never sets it.
          if (approvedPrice != nullptr && p.spends && p.price && *p.price > 0) {
            *approvedPrice = p.price;
          }
          return std::nullopt;
        }
        return Refusal("declined", "The person said no: " + no,
                       "That is their decision, not a fault in the call: don't call it again "
                       "unless they ask for it.");
      }
    }
    return Refusal("no_approval", "The person's answer was not a yes: " + no,
                   "Ask the person whether they want it before calling the tool again.");
  }
  // "reject" is how some older clients say no.
  if (action == "decline" || action == "reject") {
    return Refusal("declined", "The person said no: " + no,
                   "That is their decision, not a fault in the call: don't call it again unless "
                   "they ask for it.");
  }
  // A dismissed form counts as declined, so the model is told not to retry rather than to ask
  // again.
  if (action == "cancel") {
    return Refusal("declined", "The person dismissed the approval form: " + no,
                   "That is their decision, not a fault in the call: don't call it again unless "
                   "they ask for it.");
  }
  // Any other action, a missing one included, is treated as not a yes.
  return Refusal("no_approval", "The person's answer was not a yes: " + no,
                 "Ask the person whether they want it before calling the tool again.");
}

}  // namespace zorv::mcp
