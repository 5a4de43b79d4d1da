// Reading what a call sent: the ids it works on (listed, or a selection
// remembered earlier), the project it is about, and the aspect its route's path names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sandbox/handlers/call.h"
#include "sandbox/model/members.h"

namespace zorv::sandbox {

/// The ids a call names: targetIds or shotIds, else the selection's ids, else empty.
Result<std::vector<std::string>> Targets(Ctx& c);
/// A new selection of ids, good for an hour; returns its id.
std::string Remember(State& st, std::string kind, const std::vector<std::string>& ids);
/// The project a call is about: its projectId, else the one the caller stands in.
Result<std::string> ProjectOf(Ctx& c);

/// "posture" for "/v1/shots/{id}/posture", "amountInShot" for ".../amount-in-shot".
std::string AspectOf(const routes::Route& r);

}  // namespace zorv::sandbox
