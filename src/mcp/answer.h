// The text a model reads for a successful reply, in its terms, one line per fact: rows, fields,
// what changed (with its change id), a batch's next step for its state, what a download wrote
// where. Service strings are escaped and cut. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "api/envelope.h"
#include "mcp/route_traits.h"
#include "routes/route.h"
#include "transfer/download.h"

namespace zorv::mcp {

/// The tool a reply answers and the arguments it was called with.
struct Asked {
  const routes::Route& route;
  const nlohmann::json& args;
  /// What a tool that writes files wrote, once it wrote them; null for any other answer.
  const transfer::Downloaded* files = nullptr;
};

/// The text of a successful reply. `shown` is the reply as a model may read it: its strings
/// already cut and its links without their secrets.
std::string AnswerText(const Asked& asked, const api::Response& shown);

/// The next call the reply's `next` block points to (wait for a batch, run a plan, fetch the
/// next page), as a line naming the tool and every argument it needs, taken from the reply's
/// `data` (a plan's confirmToken); empty when it points nowhere.
std::string NextCall(const Asked& asked, const nlohmann::json& next, const nlohmann::json& data);

}  // namespace zorv::mcp
