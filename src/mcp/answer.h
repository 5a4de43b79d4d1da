// The text a model reads for a successful reply: the data itself, compact and in the model's
// terms, for clients that pass only text blocks on. A list is one line per item with the count
// and the call for more, a get is `key: value` lines, a change one line saying what changed on
// which id, a batch its id, state, counts and the call that waits for it. Every service string
// is shown with its controls escaped and cut to size. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "api/envelope.h"
#include "mcp/route_traits.h"
#include "routes/route.h"

namespace zorv::mcp {

/// The tool a reply answers and the arguments it was called with.
struct Asked {
  const routes::Route& route;
  const nlohmann::json& args;
};

/// The text of a successful reply. `shown` is the reply as a model may read it: its strings
/// already cut and its links without their secrets.
std::string AnswerText(const Asked& asked, const api::Response& shown);

/// The next call the reply's `next` block points to (wait for a batch, run a plan, fetch the
/// next page), as a line naming the tool and its arguments; empty when it points nowhere.
std::string NextCall(const Asked& asked, const nlohmann::json& next);

}  // namespace zorv::mcp
