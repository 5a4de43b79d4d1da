// The tools zorv-mcp offers: one per route of the service, generated from the route table
// (name, title, description, input schema, annotations), plus its own — a search over the
// whole table, a batch wait, and in discover mode the call of any tool by name. Which of them
// a session lists is chosen once at start (`Selection`); the list never changes afterwards.
// A tool's definition is made when first asked for, not at start: most sessions' first
// request is a call. Read-only once built; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "mcp/names.h"
#include "routes/route.h"

namespace zorv::mcp {

using json = nlohmann::json;

inline constexpr std::string_view kSearchTool = "search_tools";
inline constexpr std::string_view kWaitTool = "batch_wait";
inline constexpr std::string_view kCallTool = "call_tool";

/// What a session lists, from the server's command line.
struct Selection {
  std::vector<std::string> toolsets = {};  ///< families in lower case, or "all"; empty: "select"
  std::vector<std::string> tools = {};     ///< tool names listed besides the toolsets
  bool readOnly = false;                   ///< nothing that changes anything
  bool allowCredits = false;               ///< routes that can spend credits
  std::optional<int64_t> maxCredits = {};  ///< a cap on what one spending call may spend
  bool askCredits = false;                 ///< each spending call waits for the person's approval
  bool askDestructive = false;  ///< each destructive call waits for the person's approval
  bool uploads = false;         ///< an upload root was given: tools that read a file
  /// List only search_tools and call_tool, through which every tool the rest allows is called.
  bool discover = false;
};

struct Tool {
  std::string name;
  const routes::Route* route = nullptr;  ///< null for the server's own tools
};

/// What search_tools answers: the text a model reads and the same as structured content.
struct Found {
  std::string text;
  json data;
};

/// The tool of one route as tools/list shows it.
json Definition(const routes::Route& r);
json InputSchema(const routes::Route& r);
/// The route's example command line as the arguments of its tool; null when it does not read.
json ExampleArguments(const routes::Route& r);

class Catalogue {
 public:
  /// Fails with a SyntaxError for an unknown toolset or tool name.
  static Result<Catalogue> Build(const Selection& sel);

  /// Every listed tool, in table order, the server's own tools placed where they belong.
  const std::vector<Tool>& Listed() const { return listed_; }
  /// The listed tool of that name; nullptr when it is not listed.
  const Tool* Find(std::string_view name) const;
  /// The tool of that name that call_tool reaches (what the session would list without
  /// discover mode, search_tools included); nullptr when the selection does not allow it.
  const Tool* Reachable(std::string_view name) const;
  /// Why the route's tool is not listed (what would list it); empty when it is.
  std::string WhyNot(const routes::Route& r) const;
  /// The tools named in the selection that are not listed, each with the reason.
  std::vector<std::pair<std::string, std::string>> NotOffered() const;
  /// The entry of tools/list of one of this catalogue's tools.
  json DefinitionOf(const Tool& t) const;
  /// The answer of the search tool: the best few tools of the whole table for a query, with
  /// their arguments' names and types (bounded, whatever the query), or one tool described in
  /// full by name. Fails with a SyntaxError for arguments it does not take.
  Result<Found> Search(const json& args) const;
  const Selection& Chosen() const { return sel_; }

 private:
  Selection sel_;
  std::vector<Tool> listed_;
  std::vector<Tool> reachable_;  // in discover mode; else listed_ is what is reachable
};

}  // namespace zorv::mcp
