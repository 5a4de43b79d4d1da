// The bash completion script. It needs nothing but bash itself (no bash-completion helpers), so
// it works whether it is loaded on demand from the completions folder or sourced by hand.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "completion_scripts.h"

namespace zorv::tools {

namespace {

// Joins the text of each item with sep between them. The separator is added only once out already
// holds something, so an item whose text is empty at the start adds nothing and gets no separator
// after it.
template <class Range, class F>
std::string JoinedBy(const Range& items, std::string_view sep, F&& text) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += text(item);
  }
  return out;
}

// The flag spellings separated by single spaces, the form the script hands to compgen -W as its
// word list.
std::string Words(const std::vector<const FlagInfo*>& flags) {
  return JoinedBy(flags, " ", [](const FlagInfo* f) { return f->flag; });
}

// Writes _zorv_nouns, a single-quoted space-separated list of every noun, and _zorv_verbs, a case
// with one arm per noun that sets _zorv_r to that noun's verbs. For a noun shot with verbs get and
// set-posture, the arm reads 'shot') _zorv_r='get set-posture' ;;. A noun whose verbs list is
// empty, such as routes, gets _zorv_r='', which _zorv_key reads as a command without a verb.
std::string NounsAndVerbs(const CompletionModel& m) {
  std::string out = fmt::format(
      "_zorv_nouns={}\n\n", SingleQuoted(JoinedBy(m.nouns, " ", [](auto& n) { return n.name; })));
  out +=
      "# _zorv_verbs NOUN: the verbs of NOUN in _zorv_r, empty when it has only a command without\n"
      "# a verb; fails for an unknown noun.\n"
      "_zorv_verbs() {\n  case $1 in\n";
  for (const auto& n : m.nouns) {
    out += fmt::format("    {}) _zorv_r={} ;;\n", SingleQuoted(n.name),
                       SingleQuoted(JoinedBy(n.verbs, " ", [](auto* c) { return c->verb; })));
  }
  // The catch-all arm makes _zorv_verbs fail, which _zorv_key turns into the unknown key "?".
  return out + "    *) return 1 ;;\n  esac\n}\n\n";
}

// Writes _zorv_flags with one arm per command key, quoted so that a key containing a space, such
// as "shot set-posture", is a single pattern. Each list comes from FlagsFor, so it holds the
// command's own flags and then the globals it does not spell itself.
std::string FlagLists(const CompletionModel& m) {
  std::string out =
      "# _zorv_flags COMMAND: every flag COMMAND accepts in _zorv_r; fails for an unknown one.\n"
      "_zorv_flags() {\n  case $1 in\n";
  for (const auto& c : m.commands) {
    out += fmt::format("    {}) _zorv_r={} ;;\n", SingleQuoted(c.key),
                       SingleQuoted(Words(m.FlagsFor(&c))));
  }
  out += "    *) return 1 ;;\n  esac\n}\n\n";
  // _zorv_globals serves the keys _zorv_flags does not know: an unknown noun, or none typed yet.
  // The driver adds _zorv_top only while no positional word has been typed.
  out += fmt::format("_zorv_globals={}\n_zorv_top={}\n\n", SingleQuoted(Words(m.FlagsFor(nullptr))),
                     SingleQuoted(JoinedBy(m.topLevel, " ", [](auto& f) { return f.flag; })));
  out +=
      "# _zorv_takes_path COMMAND: whether the first argument of COMMAND is a local file.\n"
      "_zorv_takes_path() {\n  case $1 in\n";
  // Only commands with a path argument get an arm; every other key, known or not, reaches the
  // return 1 after esac.
  for (const auto& c : m.commands) {
    if (c.pathArg) out += fmt::format("    {}) return 0 ;;\n", SingleQuoted(c.key));
  }
  return out + "  esac\n  return 1\n}\n\n";
}

// Writes _zorv_value, which matches the command key and the flag joined by one space. Arms follow
// the order of valueCases and bash takes the first arm that matches, so a command's own arm comes
// before a global arm for the same flag.
std::string ValueCases(const CompletionModel& m) {
  std::string out =
      "# _zorv_value COMMAND FLAG: what FLAG takes on COMMAND in _zorv_kind (none, text, enum,\n"
      "# list, dir or json) and the values it allows in _zorv_r.\n"
      "_zorv_value() {\n  _zorv_r=''\n  case \"$1 $2\" in\n";
  for (const auto& v : m.valueCases) {
    // A pair with a command gives a literal pattern such as 'batch create --mode'. A global pair,
    // with an empty key, gives *' --mode', which matches that flag after any key. Several pairs
    // share one arm, joined by |.
    const std::string patterns = JoinedBy(v.pairs, " | ", [](const auto& pair) {
      return pair.first.empty() ? "*" + SingleQuoted(" " + pair.second)
                                : SingleQuoted(pair.first + " " + pair.second);
    });
    std::string values;
    // Arms without values leave _zorv_r as the '' set at the top of the function, and the *) arm
    // reports text for any flag not listed.
    if (!v.values.empty())
      values = " _zorv_r=" + SingleQuoted(fmt::format("{}", fmt::join(v.values, " ")));
    out += fmt::format("    {}) _zorv_kind={}{} ;;\n", patterns, KindWord(v), values);
  }
  return out + "    *) _zorv_kind=text ;;\n  esac\n}\n\n";
}

// The part that does not depend on the table: finding the command among the words typed so far
// the way zorv's own parser does, then offering nouns, verbs, flags or a flag's values.
constexpr std::string_view kDriver =
    R"(# _zorv_key: the command the positional words in pos name, in key ("?" for an unknown
# noun); the noun's verbs in verbs; the index in pos of the first argument after the command
# words in args.
_zorv_key() {
  key='' verbs='' args=0
  ((${#pos[@]})) || return 0
  if ! _zorv_verbs "${pos[0]}"; then
    key='?'
    return 0
  fi
  verbs=$_zorv_r
  if [[ -z $verbs ]] || ((${#pos[@]} == 1)); then
    key=${pos[0]} args=1
  else
    key="${pos[0]} ${pos[1]}" args=2
  fi
}

# _zorv_complete_value TEXT PREFIX: the candidates for TEXT typed as the value of the flag
# that _zorv_value described last, each written after PREFIX.
_zorv_complete_value() {
  local f head=''
  case $_zorv_kind in
    enum) mapfile -t COMPREPLY < <(compgen -P "$2" -W "$_zorv_r" -- "$1") ;;
    list)
      [[ $1 == *,* ]] && head=${1%,*},
      mapfile -t COMPREPLY < <(compgen -P "$2$head" -W "$_zorv_r" -- "${1##*,}")
      ;;
    dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -P "$2" -d -- "$1")
      ;;
    json)
      [[ $1 == @* ]] || return 0
      while IFS= read -r f; do
        if [[ -d $f ]]; then
          f+=/
          compopt -o nospace 2>/dev/null
        fi
        COMPREPLY+=("$2@$f")
      done < <(compgen -f -- "${1#@}")
      ;;
  esac
}

# _zorv_candidates: fills COMPREPLY with whole words for cur, the word under the cursor.
_zorv_candidates() {
  if [[ -z $ddash ]]; then
    if [[ $cur == --*=* ]]; then
      _zorv_value "$key" "${cur%%=*}"
      _zorv_complete_value "${cur#*=}" "${cur%%=*}="
      return 0
    fi
    w=${ws[cw - 1]}
    if ((cw > 1)) && [[ $w == --* && $w != -- && $w != *=* && $cur != --* ]]; then
      _zorv_value "$key" "$w"
      if [[ $_zorv_kind != none ]]; then
        _zorv_complete_value "$cur" ''
        return 0
      fi
    fi
    if [[ $cur == -* ]]; then
      _zorv_flags "$key" || _zorv_r=$_zorv_globals
      list=$_zorv_r
      ((${#pos[@]})) || list+=" $_zorv_top"
      mapfile -t COMPREPLY < <(compgen -W "$list" -- "$cur")
      return 0
    fi
  fi
  if ((${#pos[@]} == 0)); then
    mapfile -t COMPREPLY < <(compgen -W "$_zorv_nouns" -- "$cur")
  elif [[ -n $verbs ]] && ((${#pos[@]} == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$verbs" -- "$cur")
  elif ((${#pos[@]} == args)) && _zorv_takes_path "$key"; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

_zorv() {
  local -a ws=() pos=()
  local w cur tail key verbs args ddash='' list _zorv_r='' _zorv_kind=''
  local line=${COMP_LINE-}
  local -i j=0 cw=0 at=0 cut=0 joined=0
  line=${line:0:${COMP_POINT-${#line}}}
  COMPREPLY=()
  # Readline splits words at "=" and ":" as well as at blanks; put back together what was
  # typed without blanks in between, so "--out=./x" and "http://host:9112" are one word each.
  for ((j = 0; j <= COMP_CWORD && j < ${#COMP_WORDS[@]}; j++)); do
    w=${COMP_WORDS[j]}
    joined=$((j > 0 && ${#line} > 0))
    while [[ ${line:at:1} == [[:space:]] ]]; do
      at+=1
      joined=0
    done
    if ((joined)); then
      ws[-1]+=$w
    else
      ws+=("$w")
    fi
    at+=${#w}
  done
  cw=$((${#ws[@]} - 1))
  cur=${ws[cw]-}

  # The words before the cursor: a flag without "=" takes the next word as its value unless it
  # is a switch or the next word is a flag itself; everything after "--" is positional.
  for ((j = 1; j < cw; j++)); do
    w=${ws[j]}
    if [[ -n $ddash || $w != --* ]]; then
      pos+=("$w")
    elif [[ $w == -- ]]; then
      ddash=1
    elif [[ $w != *=* ]] && ((j + 1 < cw)) && [[ ${ws[j + 1]} != --* ]]; then
      _zorv_key
      _zorv_value "$key" "$w"
      [[ $_zorv_kind == none ]] || j+=1
    fi
  done
  _zorv_key
  _zorv_candidates

  # Bash replaces only the part of the word after its last word-break character ("=", ":"),
  # though an "@" before that part is replaced with it; cut what stays from every candidate.
  tail=${COMP_WORDS[COMP_CWORD]-} w=''
  if [[ -n $tail && -z ${tail//[=:@]/} ]]; then
    w=$tail tail=''
  elif ((joined)); then
    w=${COMP_WORDS[COMP_CWORD - 1]}
  fi
  [[ $w != *@ ]] || tail=@$tail
  cut=$((${#cur} - ${#tail}))
  if ((cut > 0)); then
    for j in "${!COMPREPLY[@]}"; do
      COMPREPLY[j]=${COMPREPLY[j]:cut}
    done
  fi
  return 0
}

complete -F _zorv zorv
)";

}  // namespace

// Puts the data functions ahead of the fixed driver. The driver calls them only when a completion
// runs, and its last line registers _zorv for zorv.
std::string BashCompletion(const CompletionModel& m) {
  std::string out =
      "# bash completion for zorv. Generated from the route table by zorv-gen; edits are lost.\n"
      "# shellcheck shell=bash\n\n";
  out += NounsAndVerbs(m);
  out += FlagLists(m);
  out += ValueCases(m);
  out += kDriver;
  return out;
}

}  // namespace zorv::tools
