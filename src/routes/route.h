// The command catalogue: Route and Param records, the rules that derive flag spellings and
// command texts from them, and the lookups over the one ordered table `All`.
// The table is built once on first use and read-only afterwards; every function is thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::routes {

// The value sets of the records are enums, so a misspelt value does not compile; each has one
// name table (Name), which the listing, help and manual page print.
// All texts are string literals with static storage, so the records copy cheaply.

/// How a flag's text becomes a JSON value.
enum class ParamType { kString, kInt, kBool, kJson, kList };
/// Where a bound value goes. ByMethod: the query for GET and DELETE, the body otherwise.
enum class ParamIn { kByMethod, kBody, kQuery, kLocal };
/// The command families, in help order.
enum class Family { kNone, kSelect, kUpload, kDownload, kChange, kGenerate, kManage, kLocal };
enum class Credits { kFree, kPolicy, kSpends };
/// What a LOCAL route does on this machine; each front end maps it to its own handler.
enum class LocalCommand { kNone, kLogin, kLogout, kStatus, kVersion, kHelp };

/// "string", "int", "bool", "json", "list".
std::string_view Name(ParamType t);
/// "body", "query", "local"; empty for ByMethod.
std::string_view Name(ParamIn in);
/// "SELECT", "UPLOAD", "DOWNLOAD", "CHANGE", "GENERATE", "MANAGE", "LOCAL"; empty for None.
std::string_view Name(Family f);
/// "Free", "Policy", "Spends".
std::string_view Name(Credits c);
/// Every family but None, in help order.
std::span<const Family> Families();
/// The one-line description the overview and the manual page give a family.
std::string_view Description(Family f);

/// What a route does to the world and the short title a model's client shows for it; LOCAL
/// routes have none. Reviewed by what each command does, not by its HTTP method: a POST that
/// only asks is read-only, a POST that reverts is destructive, and setting one value is not an
/// overwrite of anything the user would miss (the change history keeps it), but rewriting a
/// whole text, replacing a file or renumbering is.
struct Hints {
  /// Sets what it asks and changes nothing of the movie, the account or this machine (a
  /// question that spends credits still counts: what it costs is Route::credits).
  bool readOnly = false;
  /// Removes, reverts, restores, cancels, renumbers or overwrites something with some value of
  /// its arguments: an `op` or `mode` that can delete or replace, a switch that renumbers, and
  /// every route that runs a batch's items (which may be any edit) make it so.
  bool destructive = false;
  /// Sending it twice with the same arguments ends where sending it once does, whatever those
  /// arguments are: a value that adds or appends, or starts work over, makes it not so.
  bool idempotent = false;
  /// The one rule: it reaches beyond ZORV and the user's project — reads or writes files on
  /// this machine, or sends the work to a destination outside ZORV. Calling ZORV itself, its
  /// engines and a notice to the user are not the open world.
  bool openWorld = false;
  /// "Set a character's posture in a shot"; empty for a route that has no hints.
  std::string_view title = "";
};

struct Param {
  std::string_view name;
  ParamType type = ParamType::kString;
  std::vector<std::string_view> enumValues = {};
  bool required = false;
  std::string_view help = "";
  ParamIn in = ParamIn::kByMethod;
  std::string_view dotted = "";
  /// A JSON Schema of the value, as JSON text: set on every kJson parameter, at least its type.
  /// It says what the help and example say, no more: the service checks the rest.
  std::string_view shape = "";
  /// JSON text of the value the command takes when the flag is left out; empty when it has
  /// none of its own (it keeps what is there, or ZORV decides).
  std::string_view fallback = "";

  /// "--" plus the kebab form of `dotted` (dots become hyphens), or of `name`.
  std::string Flag() const;
  /// `in` when set; otherwise kQuery for GET and DELETE and kBody for any other method.
  ParamIn Where(std::string_view method) const;
};

struct Route {
  std::string_view noun;
  std::string_view verb = "";
  std::string_view method = "";
  std::string_view path = "";
  std::vector<std::string_view> args = {};
  routes::Family family = routes::Family::kNone;
  routes::Credits credits = routes::Credits::kFree;
  /// The batch operation that makes this change across many targets ("shot.setPosture"), or "".
  std::string_view batchable = "";
  std::string_view summary = "";
  std::vector<routes::Param> params = {};
  std::string_view example = "";
  /// Cross-references written "#206, #218" or "all"; only the route listing carries them.
  std::string_view corpus = "";
  /// A longer remark that help, the manual page and the tool's description print; often empty.
  std::string_view note = "";
  /// Why the command refuses to run for now (it is still listed, with help); empty: it runs.
  std::string_view blocked = "";
  bool localPath = false;
  /// Set on LOCAL routes only.
  LocalCommand local = LocalCommand::kNone;
  /// Set on every route of the service.
  routes::Hints hints = {};

  /// `noun`, a space, `verb`; the noun alone for a verbless route.
  std::string Command() const;
  /// `method`, a space, `path` (a single space for LOCAL routes).
  std::string Endpoint() const;
  /// The first parameter whose Flag equals the spelling exactly.
  const routes::Param* ByFlag(std::string_view flag) const;
  /// The first parameter whose `name` equals the name exactly.
  const routes::Param* Param(std::string_view name) const;
};

/// Camel case to kebab case: every ASCII capital becomes "-" plus its lower case letter,
/// except at the very start where the hyphen is left out.
std::string Kebab(std::string_view s);

/// The ordered table of all 154 routes.
const std::vector<Route>& All();
/// Every route's command words ("shot get"), in table order.
std::vector<std::string> Commands();
/// The first route whose Noun and Verb equal the arguments exactly; nullptr when none.
const Route* Lookup(std::string_view noun, std::string_view verb);
/// Every distinct noun in order of first appearance.
std::vector<std::string_view> Nouns();
/// Every route of the noun, in table order.
std::vector<const Route*> VerbsFor(std::string_view noun);

// Shared flag sets. Each call returns a fresh copy.
std::vector<routes::Param> ExportTargets();
std::vector<routes::Param> SelectFilters(ParamIn in);
routes::Param OutParam();

}  // namespace zorv::routes
