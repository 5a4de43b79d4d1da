// The zsh completion function `_zorv`, for a folder on $fpath. Nouns, verbs and flags come with
// their one-line help as descriptions.
#include <fmt/format.h>

#include "completion_scripts.h"

namespace zorv::tools {

namespace {

// One "name:description" entry for _describe; a colon in the name would end it early.
std::string Entry(std::string_view name, std::string_view description) {
  // Each colon in the name gets a backslash before it, so "db:sync" becomes "db\:sync" and the
  // first unescaped colon still separates name from description; colons in the description are
  // left alone.
  std::string n;
  for (char c : name) {
    if (c == ':') n += '\\';
    n += c;
  }
  return SingleQuoted(n + ":" + std::string(description));
}

// Builds the inside of an items=( ... ) array, with one indented entry per flag; an empty vector
// gives an empty string, so the array closes with no entries.
std::string Entries(const std::vector<const FlagInfo*>& flags) {
  std::string out;
  for (const auto* f : flags) out += "\n      " + Entry(f->flag, f->help);
  return out;
}

std::string Tables(const CompletionModel& m) {
  std::string out = "_zorv_nouns() {\n  items=(";
  for (const auto& n : m.nouns) out += "\n    " + Entry(n.name, n.summary);
  // The emitted _zorv_verbs reports an unknown noun only through its status, and _zorv_key turns
  // that into the key "?".
  out +=
      "\n  )\n}\n\n"
      "# _zorv_verbs NOUN: the verbs of NOUN in items, empty when it has only a command without\n"
      "# a verb; fails for an unknown noun.\n"
      "_zorv_verbs() {\n  case $1 in\n";
  for (const auto& n : m.nouns) {
    out += fmt::format("    ({}) items=(", SingleQuoted(n.name));
    for (const auto* c : n.verbs) out += "\n      " + Entry(c->verb, c->summary);
    // A noun without verbs closes on the same line as items=(), leaving items empty; _zorv_key
    // then takes the noun alone as the command.
    out += n.verbs.empty() ? ") ;;\n" : "\n    ) ;;\n";
  }
  out +=
      "    (*) return 1 ;;\n  esac\n}\n\n"
      "# _zorv_flags COMMAND: every flag COMMAND accepts, in items; fails for an unknown one.\n"
      "_zorv_flags() {\n  case $1 in\n";
  for (const auto& c : m.commands) {
    out +=
        fmt::format("    ({}) items=({}\n    ) ;;\n", SingleQuoted(c.key), Entries(m.FlagsFor(&c)));
  }
  // The fallback case still fills items, with FlagsFor(nullptr), before returning 1. The doubled
  // braces are fmt escapes for literal braces in the emitted shell.
  out += fmt::format("    (*) items=({}\n    )\n      return 1 ;;\n  esac\n}}\n\n",
                     Entries(m.FlagsFor(nullptr)));
  std::vector<const FlagInfo*> top;
  for (const auto& f : m.topLevel) top.push_back(&f);
  // The emitted function appends with items+=, so it adds to whatever _zorv_flags just left in
  // items; the driver relies on calling it second.
  out += fmt::format("_zorv_top_flags() {{\n  items+=({}\n  )\n}}\n\n", Entries(top));
  // A command succeeds here only when its pathArg is set; any other key falls out of the case to
  // return 1.
  out += "_zorv_takes_path() {\n  case $1 in\n";
  for (const auto& c : m.commands) {
    if (c.pathArg) out += fmt::format("    ({}) return 0 ;;\n", SingleQuoted(c.key));
  }
  return out + "  esac\n  return 1\n}\n\n";
}

std::string ValueCases(const CompletionModel& m) {
  std::string out =
      "# _zorv_value COMMAND FLAG: what FLAG takes on COMMAND in kind (none, text, enum, list,\n"
      "# dir or json) and the values it allows in vals.\n"
      "_zorv_value() {\n  vals=()\n  case \"$1 $2\" in\n";
  for (const auto& v : m.valueCases) {
    std::string patterns;
    for (const auto& [key, flag] : v.pairs) {
      if (!patterns.empty()) patterns += "|";
      // An empty key makes a pattern that matches the flag after any command. All pairs of one
      // case are joined with "|" into a single zsh case pattern.
      patterns += key.empty() ? "*" + SingleQuoted(" " + flag) : SingleQuoted(key + " " + flag);
    }
    std::string values;
    for (const auto& value : v.values) values += (values.empty() ? "" : " ") + SingleQuoted(value);
    out += fmt::format("    ({}) kind={}", patterns, KindWord(v));
    // Without values only kind is set, and vals keeps the empty value assigned at the top of
    // _zorv_value.
    out += values.empty() ? " ;;\n" : fmt::format(" vals=({}) ;;\n", values);
  }
  // Any command and flag pair not listed falls back to text, so the driver still treats the flag
  // as taking a value.
  return out + "    (*) kind=text ;;\n  esac\n}\n\n";
}

// The driver calls functions emitted by Tables and ValueCases and ends by running _zorv "$@", so
// it has to come after them in the script.
constexpr std::string_view kDriver =
    R"(# _zorv_key: the command the positional words in pos name, in key ("?" for an unknown
# noun); the noun's verbs in verbs; the number of command words in args.
_zorv_key() {
  local -a items
  key='' verbs=() args=0
  (( $#pos )) || return 0
  if ! _zorv_verbs $pos[1]; then
    key='?'
    return 0
  fi
  verbs=("${items[@]}")
  if (( ! $#verbs || $#pos == 1 )); then
    key=$pos[1] args=1
  else
    key="$pos[1] $pos[2]" args=2
  fi
}

_zorv_complete_value() {
  case $kind in
    (enum) compadd -a vals ;;
    (list)
      compset -P '*,'
      compadd -a vals
      ;;
    (dir) _files -/ ;;
    (json)
      if compset -P '@'; then
        _files
      else
        _message 'JSON, or @ and a file name'
      fi
      ;;
    (*) _message 'value' ;;
  esac
}

_zorv() {
  local -a pos verbs vals items
  local cur=$words[CURRENT] w key kind ddash=''
  local -i j args=0
  # The words before the cursor: a flag without "=" takes the next word as its value unless it
  # is a switch or the next word is a flag itself; everything after "--" is positional.
  for (( j = 2; j < CURRENT; j++ )); do
    w=$words[j]
    if [[ -n $ddash || $w != --* ]]; then
      pos+=("$w")
    elif [[ $w == -- ]]; then
      ddash=1
    elif [[ $w != *=* ]] && (( j + 1 < CURRENT )) && [[ $words[j+1] != --* ]]; then
      _zorv_key
      _zorv_value "$key" "$w"
      [[ $kind == none ]] || (( j++ ))
    fi
  done
  _zorv_key

  if [[ -z $ddash ]]; then
    if [[ $cur == --*=* ]]; then
      _zorv_value "$key" "${cur%%=*}"
      compset -P '--[^=]#='
      _zorv_complete_value
      return
    fi
    w=$words[CURRENT-1]
    if (( CURRENT > 2 )) && [[ $w == --* && $w != -- && $w != *=* && $cur != --* ]]; then
      _zorv_value "$key" "$w"
      if [[ $kind != none ]]; then
        _zorv_complete_value
        return
      fi
    fi
    if [[ $cur == -* ]]; then
      _zorv_flags "$key"
      (( $#pos )) || _zorv_top_flags
      _describe -t flags flag items
      return
    fi
  fi

  if (( ! $#pos )); then
    _zorv_nouns
    _describe -t nouns noun items
  elif (( $#verbs && $#pos == 1 )); then
    _describe -t verbs verb verbs
  elif (( $#pos == args )) && _zorv_takes_path "$key"; then
    _files
  fi
}

_zorv "$@"
)";

}  // namespace

// The "#compdef zorv" line has to be first, and the pieces follow in the order the driver depends
// on: tables, then value cases, then kDriver.
std::string ZshCompletion(const CompletionModel& m) {
  std::string out =
      "#compdef zorv\n"
      "# zsh completion for zorv. Generated from the route table by zorv-gen; edits are lost.\n\n";
  out += Tables(m);
  out += ValueCases(m);
  out += kDriver;
  return out;
}

}  // namespace zorv::tools
