/*
 * Builds the data of the status screen. CheckStatus fills in the sign-in from the configuration or
 * stored credentials. Only when a credential provider resolves does it make one GET to /v1/context
 * and record whether that answered. DecodeContext reads project and team from that answer's data,
 * treating absent and null members as empty. StatusFacts turns a Status into labelled lines in a
 * fixed order, and ReportStatus chains the two.
 */
#include "command/status.h"

#include "api/client.h"
#include "command/sign_in.h"
#include "shared/auth/credentials.h"
#include "shared/auth/provider.h"
#include "shared/config/config.h"

namespace zorv::command {

namespace {

using json = nlohmann::json;
namespace auth = shared::auth;

// A member that is absent or null stays empty; any other type than string fails the decoding.
bool ReadText(const json& obj, const char* key, std::string& out) {
  const auto it = obj.find(key);
  // Absent or null leaves `out` untouched, which for a fresh ContextInfo means the empty string.
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The object under `key`, or null when absent; false when it is something else.
bool ReadObject(const json& obj, const char* key, json& out) {
  const auto it = obj.find(key);
  // A missing key becomes null, so callers treat absent and null alike; for example "org":"S"
  // yields false.
  out = it == obj.end() ? json() : *it;
  return out.is_null() || out.is_object();
}

}  // namespace

// Absent data gives nullopt, but JSON null gives an empty ContextInfo: the service answered with
// nothing to report.
std::optional<ContextInfo> DecodeContext(const std::optional<json>& data) {
  if (!data) return std::nullopt;
  ContextInfo info;
  if (data->is_null()) return info;
  if (!data->is_object()) return std::nullopt;
  json project, org;
  if (!ReadObject(*data, "project", project) || !ReadObject(*data, "org", org)) {
    return std::nullopt;
  }
  // Members are read only from objects, so a null project or org leaves its fields empty. Any
  // wrong type anywhere discards the whole result rather than keeping part of it.
  if (project.is_object() && (!ReadText(project, "id", info.projectID) ||
                              !ReadText(project, "title", info.projectTitle))) {
    return std::nullopt;
  }
  if (org.is_object() && !ReadText(org, "name", info.orgName)) return std::nullopt;
  return info;
}

Status CheckStatus(const Context& ctx, const config::Config& cfg, const Reporter& reporter) {
  Status s;
  s.apiURL = cfg.apiUrl;
  s.configDir = cfg.configDir;
  // A key from the environment takes precedence, and the stored credentials are then not read at
  // all.
  if (!cfg.envApiKey.empty()) {
    s.signIn = Status::SignIn::kEnvironment;
  } else if (auto stored = auth::ReadCredentials(cfg)) {
    s.signIn = Status::SignIn::kStored;
    // The file is the user's to edit: what it says about the sign-in is shown only when it
    // reads as an account or a known way of signing in, never as a key put in the wrong place.
    if (!stored->account.empty() && !shared::LooksLikeSecret(stored->account)) {
      s.account = stored->account;
    } else if (stored->method == "oauth" || stored->method == "api_key") {
      s.account = stored->method;
    } else {
      s.account = "unknown";
    }
  }
  auto provider = auth::Resolve(cfg);
  // Resolve decides on its own whether a request can be made. Without a provider, reach keeps its
  // default kNoSignIn, even when signIn is kStored.
  if (!provider) return s;
  auto step = reporter.Begin(ctx, "checking ZORV");
  auto resp = api::New(cfg, *provider).Do(ctx, "GET", "/v1/context", {}, nullptr, "");
  // The reporter step is stopped before the result is inspected, so it ends on failure as well as
  // on success.
  step->Stop();
  if (!resp) {
    s.reach = Status::Reach::kNo;
    s.error = resp.error();
    return s;
  }
  s.reach = Status::Reach::kYes;
  // An answer that does not decode still counts as reachable; context is then nullopt and neither
  // a project nor a team line is shown.
  s.context = DecodeContext(resp->envelope.data);
  return s;
}

std::vector<StatusFact> StatusFacts(const Status& s, std::string_view sibling) {
  std::vector<StatusFact> facts = {{"ZORV", shared::ShownURL(s.apiURL)}, {"Config", s.configDir}};
  switch (s.signIn) {
    case Status::SignIn::kEnvironment:
      facts.push_back({"Sign-in", "ZORV_API_KEY (from your environment)"});
      break;
    case Status::SignIn::kStored:
      facts.push_back(
          {"Sign-in", s.account + " (saved, shared with " + std::string(sibling) + ")"});
      break;
    case Status::SignIn::kNone:
      facts.push_back({"Sign-in", "not signed in"});
      break;
  }
  switch (s.reach) {
    case Status::Reach::kNoSignIn:
      facts.push_back({"ZORV reachable", "— (sign in first)"});
      break;
    case Status::Reach::kNo:
      facts.push_back({"ZORV reachable", "no"});
      break;
    case Status::Reach::kYes:
      facts.push_back({"ZORV reachable", "yes"});
      // The line is the title, two spaces, then the id. It appears only when the title is
      // non-empty, so an id with no title is never shown.
      if (s.context && !s.context->projectTitle.empty()) {
        facts.push_back({"Project", s.context->projectTitle + "  " + s.context->projectID});
      }
      if (s.context && !s.context->orgName.empty()) facts.push_back({"Team", s.context->orgName});
      break;
  }
  return facts;
}

StatusReport ReportStatus(const Context& ctx, const config::Config& cfg, std::string_view program,
                          const Reporter& reporter, StatusFact own) {
  Status status = CheckStatus(ctx, cfg, reporter);
  std::vector<StatusFact> facts = StatusFacts(status, SiblingOf(program));
  StatusReport report{
      .program = std::string(program), .status = std::move(status), .facts = std::move(facts)};
  // The caller's own fact is appended only after the service answered; otherwise the reach line
  // stays last.
  if (report.status.reach == Status::Reach::kYes) report.facts.push_back(std::move(own));
  return report;
}

}  // namespace zorv::command
