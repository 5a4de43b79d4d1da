// Status as a value: where the tool points, how it is signed in, and whether the service
// answered with that sign-in and for which project and team. Blocks on the network; never
// fails — a failure to reach the service is part of the value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/err.h"
#include "base/reporter.h"
#include "config/config.h"

namespace zorv::command {

/// What the status reads from the data of the service's /v1/context answer.
struct ContextInfo {
  std::string projectID;
  std::string projectTitle;
  std::string orgName;
};

/// Nothing when the data is absent or not of that shape; null members read as empty.
std::optional<ContextInfo> DecodeContext(const std::optional<nlohmann::json>& data);

struct Status {
  enum class SignIn { kNone, kEnvironment, kStored };
  enum class Reach { kNoSignIn, kNo, kYes };

  std::string apiURL;
  std::string configDir;
  SignIn signIn = SignIn::kNone;
  std::string account;  ///< for a stored sign-in: its account, or its method when it has none
  Reach reach = Reach::kNoSignIn;
  Err error;                           ///< why the service did not answer (kNo)
  std::optional<ContextInfo> context;  ///< what it answered, when readable (kYes)
};

Status CheckStatus(const Context& ctx, const config::Config& cfg, const Reporter& reporter);

/// One labelled line of a status screen.
struct StatusFact {
  std::string label;
  std::string value;
};

/// The facts both programs' status screens start with; a stored sign-in is said to be shared
/// with `sibling`.
std::vector<StatusFact> StatusFacts(const Status& s, std::string_view sibling);

/// A status check as one of the two programs reports it.
struct StatusReport {
  std::string program;  ///< the program that checked: the one to sign in with
  Status status;
  std::vector<StatusFact> facts;  ///< StatusFacts, then the program's own once it was answered
};

/// Checks the status for `program` (kCliName or kMcpName): a stored sign-in is said to be
/// shared with the other one, and `own` ends the facts when the service answered.
StatusReport ReportStatus(const Context& ctx, const config::Config& cfg, std::string_view program,
                          const Reporter& reporter, StatusFact own);

}  // namespace zorv::command
