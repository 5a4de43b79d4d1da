// The argument parser: splits the raw arguments into positional words, flags with their
// texts, and a help switch, from the shape of each argument alone. The command line is parsed
// with it, and so are the route table's examples, which zorv-mcp turns into tool arguments. Also
// the global-flag table and the lookup of the route named by the words. Pure functions; the only
// refusal is a single-dash argument (a SyntaxError).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"

namespace zorv::command {

struct Parsed {
  std::vector<std::string> words;
  std::map<std::string, std::string, std::less<>> flags;
  std::map<std::string, std::vector<std::string>, std::less<>> repeated;
  bool help = false;

  /// Records a flag: the last text wins in `flags`; every text is kept in `repeated` once the
  /// flag has been given twice.
  void Set(const std::string& flag, std::string text);
  bool Has(std::string_view flag) const { return flags.find(flag) != flags.end(); }
  /// The text of the flag, or "" when absent.
  std::string Text(std::string_view flag) const;
};

Result<Parsed> Parse(std::span<const std::string> args);

/// The flags accepted on every command.
bool IsGlobalFlag(std::string_view flag);
/// Flags that never take the next argument as their value.
bool IsSwitch(std::string_view flag);

/// The route the words name, as dispatch will pick it; nullptr when none.
const routes::Route* RouteFor(const Parsed& p);
/// True when RouteFor finds a route that has a flag with exactly this spelling.
bool ClaimedByRoute(const Parsed& p, std::string_view flag);

}  // namespace zorv::command
