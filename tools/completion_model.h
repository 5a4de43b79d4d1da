// The command line as the shell completions see it, derived once from the route table: the
// nouns with their verbs, each command's flags and what may follow each flag, and the global
// flags. Building it cannot fail; the result can be moved but not copied, since the nouns
// point at its commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorv::tools {

/// What the shell offers after a flag.
enum class ValueKind {
  kNone,  ///< a switch: the flag never takes the next word
  kText,  ///< free text (ids, numbers, names): nothing to offer
  kEnum,  ///< one of `values`; a comma-separated list of them when `list` is set
  kDir,   ///< a folder on this machine
  kJson,  ///< inline JSON, or "@" and a file name
};

struct FlagInfo {
  std::string flag;       ///< "--posture"
  std::string help = "";  ///< one line, for the shells that show descriptions
  ValueKind kind = ValueKind::kText;
  std::vector<std::string> values = {};
  bool list = false;
};

struct CommandInfo {
  std::string key;  ///< the command text: "shot set-posture", or "select" for a verbless one
  std::string noun = "";
  std::string verb = "";  ///< empty for a verbless command
  std::string summary = "";
  std::vector<FlagInfo> flags = {};
  bool pathArg = false;  ///< the first positional word is a file on this machine
};

struct NounInfo {
  std::string name;
  std::string summary = "";
  std::vector<const CommandInfo*> verbs = {};  ///< the commands with a verb, in table order
};

/// One arm of a "what follows this flag" switch: every (command, flag) pair that takes the same
/// kind of value. A pair's command is empty for the global flags, which match on any command.
struct ValueCase {
  ValueKind kind = ValueKind::kText;
  std::vector<std::string> values = {};
  bool list = false;
  std::vector<std::pair<std::string, std::string>> pairs = {};  ///< (command key, flag)
};

struct CompletionModel {
  CompletionModel() = default;
  CompletionModel(CompletionModel&&) = default;
  CompletionModel& operator=(CompletionModel&&) = default;
  CompletionModel(const CompletionModel&) = delete;
  CompletionModel& operator=(const CompletionModel&) = delete;

  std::vector<CommandInfo> commands;  ///< in table order
  std::vector<NounInfo> nouns;        ///< in order of first appearance, then the word `routes`
  std::vector<FlagInfo> globals;      ///< accepted on every command (and --help)
  /// Offered only before the noun: --version.
  std::vector<FlagInfo> topLevel;
  /// Every flag whose value is not free text, grouped by what it takes: the command flags
  /// first, then the global ones, so a command's own flag wins over a global of that spelling.
  std::vector<ValueCase> valueCases;

  /// The command's flags followed by the global flags it does not spell itself.
  std::vector<const FlagInfo*> FlagsFor(const CommandInfo* c) const;
};

CompletionModel BuildCompletionModel();

/// The word the scripts use for what a flag takes: none, text, enum, list, dir or json.
std::string KindWord(const ValueCase& v);

}  // namespace zorv::tools
