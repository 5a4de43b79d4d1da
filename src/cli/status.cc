#include "cli/status.h"

#include <algorithm>

#include "api/client.h"
#include "cli/dispatch.h"
#include "routes/route.h"
#include "shared/auth/credentials.h"
#include "shared/auth/provider.h"
#include "ui/progress.h"

namespace zorv::cli {
namespace {

using json = nlohmann::json;
namespace auth = shared::auth;

// A member that is absent or null stays empty; any other type than string fails the decoding.
bool readText(const json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The object under `key`, or null when absent; false when it is something else.
bool readObject(const json& obj, const char* key, json& out) {
  const auto it = obj.find(key);
  out = it == obj.end() ? json() : *it;
  return out.is_null() || out.is_object();
}

std::string signInText(const config::Config& cfg, const std::optional<auth::Credentials>& stored) {
  if (!cfg.EnvAPIKey.empty()) return "ZORV_API_KEY (from your environment)";
  if (!stored) return "not signed in";
  return (stored->Account.empty() ? stored->Method : stored->Account) +
         " (saved, shared with zorv-mcp)";
}

}  // namespace

void render(const ui::Writer& w, const std::vector<statusLine>& rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.k.size());
  w.Errf("\n");
  for (const auto& r : rows) w.Errf("  {:<{}}  {}\n", r.k, width, r.v);
}

std::optional<ContextInfo> DecodeContext(const std::optional<json>& data) {
  if (!data) return std::nullopt;
  ContextInfo info;
  if (data->is_null()) return info;
  if (!data->is_object()) return std::nullopt;
  json project, org;
  if (!readObject(*data, "project", project) || !readObject(*data, "org", org)) {
    return std::nullopt;
  }
  if (project.is_object() && (!readText(project, "id", info.projectID) ||
                              !readText(project, "title", info.projectTitle))) {
    return std::nullopt;
  }
  if (org.is_object() && !readText(org, "name", info.orgName)) return std::nullopt;
  return info;
}

Err cmdStatus(const Context& ctx, const ui::Writer& w, const config::Config& cfg) {
  std::vector<statusLine> rows = {{"ZORV", cfg.APIURL}, {"Config", cfg.ConfigDir}};
  rows.push_back({"Sign-in", signInText(cfg, auth::ReadCredentials(cfg))});

  auto provider = auth::Resolve(cfg);
  if (!provider) {
    rows.push_back({"ZORV reachable", "— (sign in first)"});
    render(w, rows);
    w.Errf("\n  Run `zorv login` to sign in.\n\n");
    return errSilent;
  }

  ui::Progress progress(ctx, w, "checking ZORV");
  auto resp = api::New(cfg, *provider).Do(ctx, "GET", "/v1/context", {}, nullptr, "");
  progress.Stop();
  if (!resp) {
    rows.push_back({"ZORV reachable", "no"});
    render(w, rows);
    w.RenderError(resp.error());
    return errSilent;
  }

  rows.push_back({"ZORV reachable", "yes"});
  if (auto info = DecodeContext(resp->Envelope.Data)) {
    if (!info->projectTitle.empty()) {
      rows.push_back({"Project", info->projectTitle + "  " + info->projectID});
    }
    if (!info->orgName.empty()) rows.push_back({"Team", info->orgName});
  }
  rows.push_back({"Commands", std::to_string(routes::All().size())});
  render(w, rows);
  w.Errf("\n");
  return {};
}

}  // namespace zorv::cli
