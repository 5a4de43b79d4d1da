// The results a tool call answers with: the service's answer as structured content beside a text
// of zorv-mcp's own, the files a download wrote as links, or an error result (isError) with its
// kind, message, remedy and fix in tool and argument names. Pure; thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/err.h"
#include "command/kind.h"
#include "mcp/answer.h"
#include "routes/route.h"
#include "transfer/download.h"

namespace zorv::mcp {

using json = nlohmann::json;

/// A call given up because a link held it: stalled, or still busy at the call's limit.
extern const Err kErrHeldUp;

/// A text content block.
json TextBlock(std::string text);
/// The text without leading and trailing newlines and spaces.
std::string Trimmed(std::string s);
/// The result of a successful reply: its text (with `before` and `after` around it) and the
/// reply's envelope as structured content.
json Success(const Asked& asked, const api::Response& resp, std::string before = "",
             std::string after = "");
/// The result with the files a download wrote added as links and in the structured content:
/// also when it stopped part-way, so the model knows what is already on disk.
json WithFiles(json result, const transfer::Downloaded& got);

/// The isError result of a failure, shaped by its kind, in tool and argument names; `r`, when
/// given, is the route of the tool that failed, whose arguments its flags name first.
json ErrorResult(const Err& e, const routes::Route* r = nullptr);
/// The name of a kind for a model: "usage", "sign_in", "credits", "unreachable", ...
std::string_view KindName(command::Kind kind);
/// The text with control characters other than newline and tab taken out.
std::string Printable(std::string_view text);

}  // namespace zorv::mcp
