/*
 * Turns the route table into the completion model: routes become commands whose flags FlagFor
 * classifies, nouns are grouped with pointers into those commands, the global and top-level flags
 * are added, and then the flags are grouped into value arms. BuildCompletionModel keeps this order
 * because the nouns hold addresses inside commands, which must not grow afterwards, and the arms
 * read globals and topLevel.
 */
#include "completion_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <tuple>

#include "command/parse.h"
#include "routes/global_flags.h"
#include "routes/route.h"

namespace zorv::tools {

namespace {

// Longer noun descriptions crowd the menus of zsh and fish.
constexpr size_t kNounSummaryWidth = 60;

std::string Str(std::string_view s) { return std::string(s); }

// The first check that holds decides. Switches and booleans take nothing even when they list enum
// values, params named out or configDir are folders whatever their type, and a param without enum
// values otherwise keeps the default kText.
FlagInfo FlagFor(const routes::Param& p) {
  FlagInfo f{.flag = p.Flag(), .help = Str(p.help)};
  if (command::IsSwitch(f.flag) || p.type == routes::ParamType::kBool) {
    f.kind = ValueKind::kNone;
  } else if (p.name == "out" || p.name == "configDir") {
    f.kind = ValueKind::kDir;
  } else if (p.type == routes::ParamType::kJson) {
    f.kind = ValueKind::kJson;
  } else if (!p.enumValues.empty()) {
    f.kind = ValueKind::kEnum;
    f.list = p.type == routes::ParamType::kList;
    for (auto v : p.enumValues) f.values.push_back(Str(v));
  }
  return f;
}

// The settings every command accepts, from the same table the parser reads.
std::vector<FlagInfo> GlobalFlags() {
  std::vector<FlagInfo> out;
  for (const auto& g : routes::GlobalFlags()) {
    if (g.offered) out.push_back(FlagFor(g.param));
  }
  out.push_back(
      {.flag = "--help", .help = "Show the help of the command.", .kind = ValueKind::kNone});
  return out;
}

// Lists verb names after a count until the next one would take the text past kNounSummaryWidth
// bytes, then ends with ", …". Verbs get, set and list give "3 commands: get, set, list", which is
// 26 bytes.
std::string NounSummary(const std::vector<const CommandInfo*>& verbs) {
  std::string out =
      std::to_string(verbs.size()) + (verbs.size() == 1 ? " command: " : " commands: ");
  for (size_t i = 0; i < verbs.size(); ++i) {
    std::string next = (i > 0 ? ", " : "") + verbs[i]->verb;
    if (out.size() + next.size() > kNounSummaryWidth) return out + ", …";
    out += next;
  }
  return out;
}

// Each noun gets its commands that have a verb, in table order. A noun with only a verbless
// command shows that command's summary, and any other noun a count of its verbs. The routes noun
// comes last with no verbs, so the scripts treat it as a whole command.
void BuildNouns(CompletionModel& m) {
  for (auto noun : routes::Nouns()) {
    NounInfo n{.name = Str(noun)};
    const CommandInfo* verbless = nullptr;
    for (const auto& c : m.commands) {
      if (c.noun != n.name) continue;
      if (c.verb.empty()) {
        verbless = &c;
      } else {
        n.verbs.push_back(&c);
      }
    }
    n.summary = n.verbs.empty() && verbless != nullptr ? verbless->summary : NounSummary(n.verbs);
    m.nouns.push_back(std::move(n));
  }
  m.nouns.push_back(
      {.name = "routes", .summary = "Print every command with its endpoint and flags, as JSON."});
}

void BuildValueCases(CompletionModel& m) {
  using Shape = std::tuple<ValueKind, std::vector<std::string>, bool>;
  // A command flag of free text needs its own arm only where it shares its spelling with a
  // global flag that takes something else (the --mode of `batch create` and its kin).
  auto shadowsGlobal = [&](const FlagInfo& f) {
    return std::any_of(m.globals.begin(), m.globals.end(), [&](const FlagInfo& g) {
      return g.flag == f.flag && g.kind != ValueKind::kText;
    });
  };
  auto add = [&](const std::string& key, const FlagInfo& f) {
    // Free-text flags get no arm, because the scripts treat unlisted flags as text. The exception
    // is a command flag spelt like a non-text global: its text arm must come first to hide the
    // global one. An arm is shared by flags of identical kind, values and list within one scope.
    // All command flags are added before any global, so global arms are created after every
    // command arm.
    if (f.kind == ValueKind::kText && (key.empty() || !shadowsGlobal(f))) return;
    const Shape shape{f.kind, f.values, f.list};
    auto it = std::find_if(m.valueCases.begin(), m.valueCases.end(), [&](const ValueCase& v) {
      // Global arms stay apart from command arms so that they come last.
      const bool global = v.pairs.front().first.empty();
      return global == key.empty() && Shape{v.kind, v.values, v.list} == shape;
    });
    if (it == m.valueCases.end()) {
      m.valueCases.push_back({.kind = f.kind, .values = f.values, .list = f.list});
      it = std::prev(m.valueCases.end());
    }
    it->pairs.emplace_back(key, f.flag);
  };
  for (const auto& c : m.commands) {
    for (const auto& f : c.flags) add(c.key, f);
  }
  for (const auto& f : m.globals) add("", f);
  for (const auto& f : m.topLevel) add("", f);
}

}  // namespace

std::string KindWord(const ValueCase& v) {
  switch (v.kind) {
    case ValueKind::kNone:
      return "none";
    case ValueKind::kEnum:
      return v.list ? "list" : "enum";
    case ValueKind::kDir:
      return "dir";
    case ValueKind::kJson:
      return "json";
    case ValueKind::kText:
      break;
  }
  return "text";
}

// Passing nullptr gives the globals alone. A global is dropped when the command spells the same
// flag, so the command's own definition is the one listed.
std::vector<const FlagInfo*> CompletionModel::FlagsFor(const CommandInfo* c) const {
  std::vector<const FlagInfo*> out;
  if (c != nullptr) {
    for (const auto& f : c->flags) out.push_back(&f);
  }
  for (const auto& g : globals) {
    const bool own =
        std::any_of(out.begin(), out.end(), [&](auto* f) { return f->flag == g.flag; });
    if (!own) out.push_back(&g);
  }
  return out;
}

CompletionModel BuildCompletionModel() {
  CompletionModel m;
  for (const auto& r : routes::All()) {
    CommandInfo c{.key = r.Command(),
                  .noun = Str(r.noun),
                  .verb = Str(r.verb),
                  .summary = Str(r.summary),
                  .pathArg = r.localPath};
    for (const auto& p : r.params) c.flags.push_back(FlagFor(p));
    m.commands.push_back(std::move(c));
  }
  BuildNouns(m);
  m.globals = GlobalFlags();
  m.topLevel = {{.flag = "--version", .help = "Print the version.", .kind = ValueKind::kNone}};
  BuildValueCases(m);
  return m;
}

}  // namespace zorv::tools
