// A successful reply as text for a person: warnings, summary, data, credits, dashboard link and
// next step, handed to a sink piece by piece since the data can be megabytes. Pure; thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope.h"

namespace zorv::ui {

/// Receives rendered text, piece by piece, in order.
using Sink = std::function<void(std::string_view)>;

/// One "  ⚠ …" line per warning: its message, or its code when it has none.
std::string WarningsText(const std::vector<api::Warning>& warnings);
/// The reply's readable form (not its warnings), handed to `out` in pieces.
void RenderReply(const api::Response& resp, const Sink& out);
/// The readable form as one text.
std::string ReplyText(const api::Response& resp);

/// A body as --json prints it: without the white space around it.
std::string_view TrimmedBody(std::string_view body);

/// The credits line: estimate, spent, refunded, balance, and a shortfall on a line of its own.
std::string RenderCredits(const api::CreditsBlock& c);
/// The hint for what the reply says comes next; empty when it says nothing.
std::string RenderNext(const nlohmann::json& next);

}  // namespace zorv::ui
