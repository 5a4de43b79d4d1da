// Help screens, generated from the route table: the overview, a noun's verbs, and one command's
// usage, flags, global flags, example and related commands, as text for the error stream.
// Pure; thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routes/route.h"

namespace zorv::ui {

/// The texts of the three screens: the overview (`zorv`, `zorv help`) of a table, every verb
/// of a noun with its summary and a mark for commands that can spend credits, and the screen of
/// one command.
std::string OverviewText(std::string_view version, std::span<const routes::Route> table);
std::string NounHelpText(std::string_view noun, std::vector<const routes::Route*> routes);
std::string HelpText(const routes::Route& r);

/// A flag table: one entry per param, each ending in a newline, help wrapped to 72 columns.
std::string RenderFlags(const std::vector<routes::Param>& params);
/// The value placeholder shown after a flag: "<n>", "<json>", "<a,b>", "<value>", "<string>",
/// or nothing for a bool.
std::string Placeholder(const routes::Param& p);
/// Related commands for the screen of `r`, as ("zorv …", reason) pairs.
std::vector<std::pair<std::string, std::string>> SeeAlso(const routes::Route& r);
/// The flags every command accepts, as shown on every command screen.
std::vector<routes::Param> GlobalParams();

// The pieces the screens share with the manual page, which lays them out in its own markup.

/// Where a text is shown: on a help screen, or in the manual page.
enum class HelpForm { kScreen, kPage };

/// The nouns of one family, in the order of the table.
struct FamilyNouns {
  routes::Family family;
  std::vector<std::string_view> nouns;
};
/// The nouns of `table` by family, in the order of Families(), leaving out families without
/// nouns. A noun belongs to the family of its first route, so it is listed once.
std::vector<FamilyNouns> NounsByFamily(std::span<const routes::Route> table);
/// "(spends)" or "(may spend)" for a command that can spend credits; empty for a free one.
std::string_view CreditsMark(routes::Credits credits);
/// What a route calls and what it costs, joined by " · ": its endpoint, its credits in lower
/// case, and "batchable as …" when it has a batch name.
std::string EndpointLine(const routes::Route& r);
/// A flag's help: its Help with "required. " in front when required, then its allowed values.
/// On a screen "One of: a | b", trimmed; in the manual page "Required. " and "One of: a, b.".
std::string FlagHelp(const routes::Param& p, HelpForm form);

}  // namespace zorv::ui
