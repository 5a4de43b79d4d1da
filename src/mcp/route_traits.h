// What zorv-mcp reads from the route model, in one place: which routes are read-only, which
// spend credits, which write or read local files, and the JSON Schema type of a parameter.
// Pure functions of the table; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "routes/route.h"

namespace zorv::mcp {

/// The rows a list tool returns when the call gives no `limit`.
inline constexpr int64_t kDefaultPage = 50;

/// Carried out on this machine (sign-in, status, version, help): never a tool.
bool IsLocalOnly(const routes::Route& r);
/// Changes nothing, neither on the service nor on this machine, and spends nothing.
bool IsReadOnly(const routes::Route& r);
/// Removes, reverts, restores, cancels, renumbers or overwrites something.
bool IsDestructive(const routes::Route& r);
/// Sending the same call twice leaves things as one call does.
bool IsIdempotent(const routes::Route& r);
/// Reaches beyond the user's project: files on this machine, destinations and people outside.
bool IsOpenWorld(const routes::Route& r);
/// The human title of the route's tool ("Set a character's posture in a shot").
std::string_view Title(const routes::Route& r);
/// Running it may spend the user's credits.
bool SpendsCredits(const routes::Route& r);
/// "spends" or "may spend"; empty for a free route.
std::string_view CreditsWord(const routes::Route& r);
/// Writes the files the answer lists into a folder on this machine.
bool WritesFiles(const routes::Route& r);
/// Reads a local file named by its first positional argument.
bool ReadsLocalFile(const routes::Route& r);
/// The budget parameter that caps what one call may spend, or nullptr.
const routes::Param* BudgetParam(const routes::Route& r);
/// The toolset a route belongs to: its family in lower case ("select", "change", ...).
std::string Toolset(const routes::Route& r);
/// The family names a toolset can be chosen by, in help order (LOCAL excluded).
const std::vector<std::string>& Toolsets();

/// The JSON Schema of one parameter of the route: its type (a JSON flag's shape), allowed
/// values, the pattern of the ids it takes, its default and help.
nlohmann::json ParamSchema(const routes::Route& r, const routes::Param& p);
/// The JSON Schema keyword "type" of a parameter, or null for any JSON value.
nlohmann::json SchemaType(const routes::Param& p);
/// True for a parameter whose value is a list of texts.
bool IsList(const routes::Param& p);
/// True for a parameter that takes any JSON value.
bool IsJSON(const routes::Param& p);
/// True for a parameter that takes an integer.
bool IsInt(const routes::Param& p);
/// True for a parameter that takes true or false.
bool IsBool(const routes::Param& p);

/// True for a list tool that pages its rows (it takes `limit` and `cursor`): a call that
/// gives no `limit` gets kDefaultPage rows.
bool PagesRows(const routes::Route& r);

}  // namespace zorv::mcp
