#include "cli/execute.h"

#include <fmt/format.h>

#include "api/client.h"
#include "base/json_text.h"
#include "cli/watch.h"
#include "routes/patterns.h"
#include "transfer/download.h"
#include "transfer/upload.h"
#include "ui/progress.h"
#include "ui/syntax_error.h"

namespace zorv::cli {

namespace {

// The process ends right after a reply is rendered. A large reply (100,000 ids) is a document
// of as many nodes, and freeing them one by one costs more than reading them did, so the last
// reply is parked where the exit reclaims it at once. It stays reachable, so it is no leak.
void keepUntilExit(api::Response&& resp) {
  static api::Response* parked = nullptr;
  delete parked;
  parked = new api::Response(std::move(resp));
}

Err missingInPath(std::string_view name) {
  return NewErr(fmt::format(
      "this command is missing {} — that's a bug in zorv, not in what you typed", name));
}

bool localTrue(const bound& b, const char* key) {
  auto it = b.local.find(key);
  return it != b.local.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Err needsConfirm(const routes::Route& r) {
  std::string fix;
  if (r.Noun == "export") {
    fix =
        "zorv reframe check --aspect-ratio 9:16   # free — tells you which shots need "
        "remaking\nzorv estimate --operation reframe.generate --compare "
        "'[{\"strategy\":\"crop\"},{\"strategy\":\"regen\"}]'";
  } else {
    fix = fmt::format("zorv estimate --operation {} --target-ids <id>   # free", r.Batchable);
  }
  return ui::NewSyntaxError(
      fmt::format("`zorv {}` might cost credits, so it won't run on its own.", r.Command()),
      "Whether it's free depends on your movie — if every shot can be cropped it's free, and if "
      "any shot has to be made again it isn't. Find out first, then add --confirm.",
      std::move(fix));
}

Result<std::string> fillPath(bound& b) {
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
        if (const auto* p = r.Param(ph.name)) return ui::ErrMissingFlag(*p, r);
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

std::string waitingOn(const routes::Route& r) {
  if (r.Family == routes::Family::Select) return fmt::format("finding {}s", r.Noun);
  if (r.Family == routes::Family::Download) return "asking ZORV for the files";
  if (r.Family == routes::Family::Generate) return "asking ZORV to start";
  return "asking ZORV";
}

Result<std::string> Prepare(bound& b, const config::Config& cfg) {
  const routes::Route& r = b.route;
  if (r.Param("confirm") != nullptr && !localTrue(b, "confirm")) return needsConfirm(r);

  auto path = fillPath(b);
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

Result<api::Response> Send(const Context& ctx, const ui::Writer& w, const api::Client& client,
                           const bound& b, const std::string& path) {
  const routes::Route& r = b.route;
  // GET never carries a body; the other methods carry one only when it has members, DELETE
  // included, since the service reads the values bound for it there.
  const nlohmann::json* body = (r.Method != "GET" && !b.body.empty()) ? &b.body : nullptr;
  ui::Progress progress(ctx, w, waitingOn(r));
  return client.Do(ctx, r.Method, path, b.query, body, b.idempotencyKey);
}

Err execute(Context& ctx, const ui::Writer& w, std::shared_ptr<shared::auth::Provider> provider,
            bound& b, const config::Config& cfg) {
  const routes::Route& r = b.route;
  auto path = Prepare(b, cfg);
  if (!path) return path.error();

  api::Client client = api::New(cfg, std::move(provider));
  if (r.LocalPath) return transfer::Upload(ctx, w, client, b.args.at(0), b.body);

  Result<api::Response> resp = Send(ctx, w, client, b, *path);
  if (!resp) {
    // --json prints a successful reply as it came, even one this tool could not read (a
    // number past a double's range, nesting past the reader's limit); a body that is not even
    // shaped like a JSON object (empty, a web page) stays an error.
    const auto* odd = As<api::UnreadableReply>(resp.error());
    if (odd == nullptr || !w.JSON || TrimSpace(odd->Body).rfind('{', 0) != 0) {
      return resp.error();
    }
    w.Raw(odd->Body);
    return {};
  }

  if (localTrue(b, "watch")) return watchBatch(ctx, w, client, *resp);
  if (auto it = b.local.find("out");
      it != b.local.end() && it->is_string() && !it->get<std::string>().empty()) {
    return transfer::Download(ctx, w, *resp, it->get<std::string>(), shared::TransportOptions(cfg));
  }
  w.Render(*resp);
  keepUntilExit(std::move(*resp));
  return {};
}

}  // namespace zorv::cli
