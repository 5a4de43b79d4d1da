// Help screens, generated from the route table: the overview, a noun's verbs, and one command's
// usage, flags, global flags, example and related commands. All of it goes to the error stream.
// Thread-safe; nothing fails (write errors are ignored).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routes/route.h"

namespace zorv::ui {

struct Writer;

/// The overview screen (`zorv`, `zorv help`) for the whole table.
void Overview(const Writer& w, std::string_view version);
/// Every verb of `noun`, with its summary and a mark for commands that can spend credits.
void NounHelp(const Writer& w, std::string_view noun);
/// The screen of one command.
void Help(const Writer& w, const routes::Route& r);

/// The texts of the three screens, for a table given by the caller.
std::string overviewText(std::string_view version, std::span<const routes::Route> table);
std::string nounHelpText(std::string_view noun, std::vector<const routes::Route*> routes);
std::string helpText(const routes::Route& r);

/// A flag table: one entry per param, each ending in a newline, help wrapped to 72 columns.
std::string renderFlags(const std::vector<routes::Param>& params);
/// The value placeholder shown after a flag: "<n>", "<json>", "<a,b>", "<value>", "<string>",
/// or nothing for a bool.
std::string placeholder(const routes::Param& p);
/// Related commands for the screen of `r`, as ("zorv …", reason) pairs.
std::vector<std::pair<std::string, std::string>> seeAlso(const routes::Route& r);
/// The flags every command accepts, as shown on every command screen.
std::vector<routes::Param> globalParams();

}  // namespace zorv::ui
