/*
 * Turns a bound command into its single request. Prepare runs the confirmation gate, fills the
 * path through FillPath and adds the default project, all before anything is sent. Send then
 * issues the request while the reporter shows a step named by WaitingOn. Prepare and FillPath
 * change the Bound, taking path values out of its body, so Send must see the same Bound that
 * Prepare filled.
 */
#include "command/prepare.h"

#include <fmt/format.h>

#include "base/syntax_error.h"
#include "command/refusals.h"
#include "routes/patterns.h"

namespace zorv::command {

namespace {

// This is made with NewErr, not as a SyntaxError, so KindOf classes it as internal (exit 10)
// rather than as usage.
Err MissingInPath(std::string_view name) {
  return NewErr(fmt::format(
      "this command is missing {} — that's a bug in zorv, not in what you typed", name));
}

}  // namespace

// The key must be present and hold a JSON boolean true. A string "true" does not count.
bool LocalTrue(const Bound& b, std::string_view key) {
  auto it = b.local.find(std::string(key));
  return it != b.local.end() && it->is_boolean() && it->get<bool>();
}

// Export routes offer two fixed follow-up calls. Any other route offers an estimate of its
// batchable operation, with the ids from `targets` when they form an array.
Err NeedsConfirm(const routes::Route& r, const nlohmann::json* targets) {
  std::string fix;
  Refusal why{
      .reason = Refusal::Reason::kMustConfirm, .command = r.Command(), .argument = "confirm"};
  if (r.noun == "export") {
    fix =
        "zorv reframe check --aspect-ratio 9:16   # free — tells you which shots need "
        "remaking\nzorv estimate --operation reframe.generate --compare "
        "'[{\"strategy\":\"crop\"},{\"strategy\":\"regen\"}]'";
    why.fixes.push_back({{.command = "reframe check", .args = {{"aspectRatio", "9:16"}}}});
    why.fixes.push_back(
        {{.command = "estimate",
          .args = {{"operation", "reframe.generate"},
                   {"compare",
                    nlohmann::json::parse(R"([{"strategy":"crop"},{"strategy":"regen"}])")}}}});
  } else {
    fix = fmt::format("zorv estimate --operation {} --target-ids <id>   # free", r.batchable);
    FixCall estimate{.command = "estimate", .args = {{"operation", r.batchable}}};
    if (targets != nullptr && targets->is_array()) estimate.args["targetIds"] = *targets;
    why.fixes.push_back({std::move(estimate)});
  }
  return NewRefusal(
      std::move(why),
      fmt::format("`zorv {}` might cost credits, so it won't run on its own.", r.Command()),
      "Whether it's free depends on your movie — if every shot can be cropped it's free, and if "
      "any shot has to be made again it isn't. Find out first, then add --confirm.",
      std::move(fix));
}

// Placeholders are filled in order, first from the positional args and then from the body. For
// example, a path with {a} and {b} and args ["x"] takes a = x and looks for b in the body.
Result<std::string> FillPath(Bound& b) {
  const routes::Route& r = *b.route;
  std::string path(r.path);
  size_t used = 0;
  for (const auto& ph : routes::Placeholders(r.path)) {
    std::string token = "{" + ph.name + "}";
    std::string value;
    if (used < b.args.size()) {
      value = b.args[used++];
    } else {
      auto it = b.body.find(ph.name);
      if (it == b.body.end()) {
        // When a missing placeholder names a route parameter, the user left out a flag. Otherwise
        // the route itself is at fault.
        if (const auto* p = r.Param(ph.name)) return ErrMissingFlag(*p, r);
        return MissingInPath(ph.name);
      }
      // A body member that is not a string, or is empty, is treated as a fault of the route, not
      // of the input.
      if (!it->is_string() || it->get<std::string>().empty()) return MissingInPath(ph.name);
      value = it->get<std::string>();
      // The member is removed so the value is sent in the path only, not a second time in the
      // body.
      b.body.erase(it);
    }
    size_t at = path.find(token);
    // Only the first occurrence of each token is replaced.
    if (at != std::string::npos) path.replace(at, token.size(), value);
  }
  return path;
}

std::string WaitingOn(const routes::Route& r) {
  if (r.family == routes::Family::kSelect) return fmt::format("finding {}s", r.noun);
  if (r.family == routes::Family::kDownload) return "asking ZORV for the files";
  if (r.family == routes::Family::kGenerate) return "asking ZORV to start";
  return "asking ZORV";
}

Result<std::string> Prepare(Bound& b, const config::Config& cfg) {
  const routes::Route& r = *b.route;
  // The gate comes first: a refused command returns before FillPath has taken anything out of the
  // body.
  if (r.Param("confirm") != nullptr && !LocalTrue(b, "confirm")) {
    auto targets = b.body.find("targetIds");
    return NeedsConfirm(r, targets == b.body.end() ? nullptr : &*targets);
  }

  auto path = FillPath(b);
  if (!path) return path.error();

  // A GET puts the default project in the query, replacing any value already there. Other methods
  // add it to the body only when the body has none.
  if (!cfg.projectId.empty() && r.Param("projectId") != nullptr) {
    if (r.method == "GET") {
      b.query["projectId"] = {cfg.projectId};
    } else if (!b.body.contains("projectId")) {
      b.body["projectId"] = cfg.projectId;
    }
  }
  return path;
}

Result<api::Response> Send(const Context& ctx, const Reporter& reporter, const api::Client& client,
                           const Bound& b, const std::string& path) {
  const routes::Route& r = *b.route;
  // GET never carries a body; the other methods carry one only when it has members, DELETE
  // included, since the service reads the values bound for it there.
  const nlohmann::json* body = (r.method != "GET" && !b.body.empty()) ? &b.body : nullptr;
  // The step is held in `step` for as long as the request runs.
  auto step = reporter.Begin(ctx, WaitingOn(r));
  return client.Do(ctx, r.method, path, b.query, body, b.idempotencyKey);
}

}  // namespace zorv::command
