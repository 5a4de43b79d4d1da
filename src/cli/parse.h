// The argument parser: splits the raw arguments into positional words, flags with their
// texts, and a help switch, from the shape of each argument alone. Also the global-flag table
// and the lookup of the route named by the words. Pure functions; the only refusal is a
// single-dash argument (a SyntaxError).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"

namespace zorv::cli {

struct parsed {
  std::vector<std::string> words;
  std::map<std::string, std::string, std::less<>> flags;
  std::map<std::string, std::vector<std::string>, std::less<>> repeated;
  bool help = false;

  /// Records a flag: the last text wins in `flags`; every text is kept in `repeated` once the
  /// flag has been given twice.
  void set(const std::string& flag, std::string text);
  bool has(std::string_view flag) const { return flags.find(flag) != flags.end(); }
  /// The text of the flag, or "" when absent.
  std::string text(std::string_view flag) const;
};

Result<parsed> parse(std::span<const std::string> args);

/// The flags accepted on every command.
bool isGlobalFlag(std::string_view flag);
/// Flags that never take the next argument as their value.
bool IsSwitch(std::string_view flag);

/// The route the words name, as dispatch will pick it; nullptr when none.
const routes::Route* routeFor(const parsed& p);
/// True when routeFor finds a route that has a flag with exactly this spelling.
bool claimedByRoute(const parsed& p, std::string_view flag);

}  // namespace zorv::cli
