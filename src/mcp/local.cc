/*
 * Builds zorv-mcp's own status fact and its start-up warnings about root flags. ToolsFact counts
 * every route outside the local family. For each root given, UnusedRoots walks all routes,
 * collects the toolsets whose tools would use it, and reports the root when none of those tools is
 * reachable through the catalogue.
 */
#include "mcp/local.h"

#include <fmt/format.h>

#include <algorithm>

#include "mcp/names.h"
#include "mcp/route_traits.h"
#include "routes/route.h"

namespace zorv::mcp {

command::StatusFact ToolsFact() {
  size_t tools = 0;
  for (const auto& r : routes::All()) tools += r.family != routes::Family::kLocal ? 1 : 0;
  return {"Tools", std::to_string(tools) + " commands of ZORV"};
}

std::vector<std::string> UnusedRoots(const Options& o, const Catalogue& catalogue) {
  struct Root {
    std::string_view flag;
    const std::string& given;
    bool (*uses)(const routes::Route&);
    std::string_view verb;
  };
  // Each row pairs a flag with its option value and the predicate that picks the routes using it;
  // given is a reference into o.
  const Root roots[] = {
      {"--upload-root", o.uploadRoot, ReadsLocalFile, "reads files from"},
      {"--download-root", o.downloadRoot, WritesFiles, "writes files into"},
  };
  std::vector<std::string> out;
  for (const auto& root : roots) {
    if (root.given.empty()) continue;
    std::vector<std::string> sets;
    const routes::Route* first = nullptr;
    size_t users = 0;
    bool used = false;
    for (const auto& r : routes::All()) {
      // Local-only routes are never tools, so they neither count as users nor name a toolset.
      if (IsLocalOnly(r) || !root.uses(r)) continue;
      if (catalogue.Reachable(ToolName(r)) != nullptr) used = true;
      if (first == nullptr) first = &r;
      ++users;
      if (std::find(sets.begin(), sets.end(), Toolset(r)) == sets.end()) {
        sets.push_back(Toolset(r));
      }
    }
    // A root is reported only when some route would use it but none is reachable; with no such
    // route there is no toolset to name.
    if (used || first == nullptr) continue;
    std::string named;
    for (size_t i = 0; i < sets.size(); ++i) {
      // Joins the toolset names as "a", "a or b", "a, b or c".
      named += (i == 0 ? "" : i + 1 == sets.size() ? " or " : ", ") + sets[i];
    }
    const auto& chosen = catalogue.Chosen().toolsets;
    const bool asked = std::any_of(chosen.begin(), chosen.end(), [&](const std::string& t) {
      return t == "all" || std::find(sets.begin(), sets.end(), t) != sets.end();
    });
    // With the toolset asked for, something else leaves its tools out: say what, in the
    // words of the first of them.
    const std::string which = users == 1
                                  ? fmt::format("{} isn't offered", ToolName(*first))
                                  : fmt::format("{} and the {} other tools that do aren't offered",
                                                ToolName(*first), users - 1);
    // When the toolset was asked for (or "all"), the tool is missing for another reason, which
    // WhyNot gives for the first user route; otherwise the line points at --toolsets with the
    // first toolset found, e.g. "only the upload toolset uses it (--toolsets upload)".
    out.push_back(asked ? fmt::format("{} is given, but no tool offered {} it: {}. {}", root.flag,
                                      root.verb, which, catalogue.WhyNot(*first))
                        : fmt::format("{} is given, but no tool offered {} it: only the {} "
                                      "toolset{} use{} it (--toolsets {}).",
                                      root.flag, root.verb, named, sets.size() > 1 ? "s" : "",
                                      sets.size() > 1 ? "" : "s", sets.front()));
  }
  return out;
}

}  // namespace zorv::mcp
