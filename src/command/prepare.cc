#include "command/prepare.h"

#include <fmt/format.h>

#include "base/syntax_error.h"
#include "command/refusals.h"
#include "routes/patterns.h"

namespace zorv::command {

namespace {

Err missingInPath(std::string_view name) {
  return NewErr(fmt::format(
      "this command is missing {} — that's a bug in zorv, not in what you typed", name));
}

}  // namespace

bool LocalTrue(const Bound& b, std::string_view key) {
  auto it = b.local.find(std::string(key));
  return it != b.local.end() && it->is_boolean() && it->get<bool>();
}

Err NeedsConfirm(const routes::Route& r) {
  std::string fix;
  if (r.Noun == "export") {
    fix =
        "zorv reframe check --aspect-ratio 9:16   # free — tells you which shots need "
        "remaking\nzorv estimate --operation reframe.generate --compare "
        "'[{\"strategy\":\"crop\"},{\"strategy\":\"regen\"}]'";
  } else {
    fix = fmt::format("zorv estimate --operation {} --target-ids <id>   # free", r.Batchable);
  }
  return NewSyntaxError(
      fmt::format("`zorv {}` might cost credits, so it won't run on its own.", r.Command()),
      "Whether it's free depends on your movie — if every shot can be cropped it's free, and if "
      "any shot has to be made again it isn't. Find out first, then add --confirm.",
      std::move(fix));
}

Result<std::string> FillPath(Bound& b) {
  const routes::Route& r = b.route;
  std::string path(r.Path);
  size_t used = 0;
  for (const auto& ph : routes::Placeholders(r.Path)) {
    std::string token = "{" + ph.name + "}";
    std::string value;
    if (used < b.args.size()) {
      value = b.args[used++];
    } else {
      auto it = b.body.find(ph.name);
      if (it == b.body.end()) {
        if (const auto* p = r.Param(ph.name)) return ErrMissingFlag(*p, r);
        return missingInPath(ph.name);
      }
      if (!it->is_string() || it->get<std::string>().empty()) return missingInPath(ph.name);
      value = it->get<std::string>();
      b.body.erase(it);
    }
    size_t at = path.find(token);
    if (at != std::string::npos) path.replace(at, token.size(), value);
  }
  return path;
}

std::string WaitingOn(const routes::Route& r) {
  if (r.Family == routes::Family::Select) return fmt::format("finding {}s", r.Noun);
  if (r.Family == routes::Family::Download) return "asking ZORV for the files";
  if (r.Family == routes::Family::Generate) return "asking ZORV to start";
  return "asking ZORV";
}

Result<std::string> Prepare(Bound& b, const config::Config& cfg) {
  const routes::Route& r = b.route;
  if (r.Param("confirm") != nullptr && !LocalTrue(b, "confirm")) return NeedsConfirm(r);

  auto path = FillPath(b);
  if (!path) return path.error();

  if (!cfg.ProjectID.empty() && r.Param("projectId") != nullptr) {
    if (r.Method == "GET") {
      b.query["projectId"] = {cfg.ProjectID};
    } else if (!b.body.contains("projectId")) {
      b.body["projectId"] = cfg.ProjectID;
    }
  }
  return path;
}

Result<api::Response> Send(const Context& ctx, const Reporter& reporter, const api::Client& client,
                           const Bound& b, const std::string& path) {
  const routes::Route& r = b.route;
  // GET never carries a body; the other methods carry one only when it has members, DELETE
  // included, since the service reads the values bound for it there.
  const nlohmann::json* body = (r.Method != "GET" && !b.body.empty()) ? &b.body : nullptr;
  auto step = reporter.Begin(ctx, WaitingOn(r));
  return client.Do(ctx, r.Method, path, b.query, body, b.idempotencyKey);
}

}  // namespace zorv::command
