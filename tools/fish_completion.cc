// The fish completion script: one function that works out the candidates from the whole command
// line, registered for zorv with file completion off (it offers files itself where they fit).
#include <fmt/format.h>

#include "completion_scripts.h"

namespace zorv::tools {

namespace {

// Fish single quotes: a quote or backslash inside gets a backslash before it, so it's becomes
// 'it\'s'.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// `printf '%s\t%s\n' name description ...` lines, one pair per item.
template <class Range, class F>
std::string Pairs(const Range& items, std::string_view indent, F&& pairOf) {
  // An empty range writes nothing, since printf with a format and no arguments still prints the
  // format once and would give an empty pair line. Otherwise printf reuses the format for each
  // name and description, giving one tab-separated line per item, which fish shows as a candidate
  // with its description.
  if (std::empty(items)) return "";
  std::string out = fmt::format("{}printf '%s\\t%s\\n'", indent);
  for (const auto& item : items) {
    auto [name, description] = pairOf(item);
    out += fmt::format(" \\\n{}    {} {}", indent, Quote(name), Quote(description));
  }
  return out + "\n";
}

std::pair<std::string, std::string> FlagPair(const FlagInfo* f) { return {f->flag, f->help}; }

std::string Tables(const CompletionModel& m) {
  std::string out = "function __zorv_nouns\n";
  out += Pairs(m.nouns, "    ", [](const NounInfo& n) { return std::pair{n.name, n.summary}; });
  out +=
      "end\n\n"
      "# __zorv_verbs NOUN: the verbs of NOUN, none when it has only a command without a verb;\n"
      "# fails for an unknown noun.\n"
      "function __zorv_verbs\n    switch $argv[1]\n";
  // A noun without verbs gets an arm that returns 0 and prints nothing, so __zorv_key accepts the
  // noun alone as the command. An arm with verbs ends with the status of printf.
  for (const auto& n : m.nouns) {
    out += fmt::format("        case {}\n", Quote(n.name));
    if (n.verbs.empty()) out += "            return 0\n";
    out += Pairs(n.verbs, "            ", [](const CommandInfo* c) {
      return std::pair{c->verb, c->summary};
    });
  }
  out +=
      "        case '*'\n            return 1\n    end\nend\n\n"
      "# __zorv_flags COMMAND: every flag COMMAND accepts; fails for an unknown command.\n"
      "function __zorv_flags\n    switch $argv[1]\n";
  // Every command arm prints at least --help, which FlagsFor takes from the globals. Unknown keys,
  // including "?" and "-", fall to the failing '*' arm, and the driver then prints
  // __zorv_global_flags instead.
  for (const auto& c : m.commands) {
    out += fmt::format("        case {}\n", Quote(c.key));
    out += Pairs(m.FlagsFor(&c), "            ", FlagPair);
  }
  out += "        case '*'\n            return 1\n    end\nend\n\n";
  out +=
      "function __zorv_global_flags\n" + Pairs(m.FlagsFor(nullptr), "    ", FlagPair) + "end\n\n";
  std::vector<const FlagInfo*> top;
  for (const auto& f : m.topLevel) top.push_back(&f);
  out += "function __zorv_top_flags\n" + Pairs(top, "    ", FlagPair) + "end\n\n";
  out += "function __zorv_takes_path\n    switch $argv[1]\n";
  // Only commands with a path argument get a case; every other key falls out of the switch to
  // return 1.
  for (const auto& c : m.commands) {
    if (c.pathArg) out += fmt::format("        case {}\n            return 0\n", Quote(c.key));
  }
  return out + "    end\n    return 1\nend\n\n";
}

// Writes __zorv_value, whose output is a list: the kind word first, then the allowed values one
// per line. A case line carries all the patterns of one arm, and a global pair becomes a pattern
// like '* --mode' that matches the flag after any command key. Fish runs the first matching case,
// so command arms, which come first in valueCases, win over global ones.
std::string ValueCases(const CompletionModel& m) {
  std::string out =
      "# __zorv_value COMMAND FLAG: what FLAG takes on COMMAND (none, text, enum, list, dir or\n"
      "# json), then the values it allows.\n"
      "function __zorv_value\n    switch \"$argv[1] $argv[2]\"\n";
  for (const auto& v : m.valueCases) {
    std::string patterns;
    for (const auto& [key, flag] : v.pairs) {
      patterns += " " + (key.empty() ? Quote("* " + flag) : Quote(key + " " + flag));
    }
    std::string values;
    for (const auto& value : v.values) values += " " + Quote(value);
    out += fmt::format("        case{}\n            printf '%s\\n' {}{}\n", patterns, KindWord(v),
                       values);
  }
  return out + "        case '*'\n            echo text\n    end\nend\n\n";
}

// __zorv_complete walks the tokens before the cursor from the second on, skipping the value of a
// flag that takes one, to find the command key. It then offers, in this precedence: a value after
// --flag=, a value for the preceding flag, flags when the token starts with -, nouns, verbs, and
// files where the command takes a path. The -f on the complete line turns off fish's own file
// candidates.
constexpr std::string_view kDriver =
    R"(# __zorv_key WORD...: the command the positional words name ("?" for an unknown noun, "-"
# for none yet), then the number of command words.
function __zorv_key
    if test (count $argv) -eq 0
        printf '%s\n' - 0
        return
    end
    set -l verbs (__zorv_verbs $argv[1])
    or begin
        printf '%s\n' '?' 1
        return
    end
    if test (count $verbs) -eq 0; or test (count $argv) -eq 1
        printf '%s\n' $argv[1] 1
    else
        printf '%s\n' "$argv[1] $argv[2]" 2
    end
end

# __zorv_complete_value COMMAND FLAG TEXT PREFIX: the candidates for TEXT typed as the value of
# FLAG, each written after PREFIX.
function __zorv_complete_value
    set -l value $argv[3]
    set -l prefix $argv[4]
    set -l v (__zorv_value $argv[1] $argv[2])
    switch $v[1]
        case enum
            for x in $v[2..-1]
                echo $prefix$x
            end
        case list
            # Everything up to the last comma stays; "" when there is none.
            set -l head (string replace -r -- '[^,]*$' '' "$value")
            for x in $v[2..-1]
                echo $prefix$head$x
            end
        case dir
            for x in (__fish_complete_directories $value '')
                echo $prefix$x
            end
        case json
            string match -q -- '@*' $value; or return
            for x in (__fish_complete_path (string sub -s 2 -- $value))
                echo $prefix@$x
            end
    end
end

function __zorv_complete
    set -l ws (commandline -opc)
    set -l cur (commandline -ct)
    set -l n (count $ws)
    set -l pos
    set -l ddash 0
    # The words before the cursor: a flag without "=" takes the next word as its value unless
    # it is a switch or the next word is a flag itself; everything after "--" is positional.
    set -l i 2
    while test $i -le $n
        set -l w $ws[$i]
        if test $ddash -eq 1; or not string match -q -- '--*' $w
            set -a pos $w
        else if test $w = --
            set ddash 1
        else if not string match -q -- '*=*' $w; and test $i -lt $n
            and not string match -q -- '--*' $ws[(math $i + 1)]
            set -l k (__zorv_key $pos)
            set -l kind (__zorv_value $k[1] $w)
            test $kind[1] = none; or set i (math $i + 1)
        end
        set i (math $i + 1)
    end
    set -l k (__zorv_key $pos)
    set -l key $k[1]

    if test $ddash -eq 0
        if string match -q -- '--*=*' $cur
            set -l parts (string split -m 1 = -- $cur)
            __zorv_complete_value $key $parts[1] $parts[2] $parts[1]=
            return
        end
        if test $n -gt 1; and string match -q -- '--*' $ws[-1]; and test $ws[-1] != --
            and not string match -q -- '*=*' $ws[-1]; and not string match -q -- '--*' $cur
            set -l kind (__zorv_value $key $ws[-1])
            if test $kind[1] != none
                __zorv_complete_value $key $ws[-1] $cur ''
                return
            end
        end
        if string match -q -- '-*' $cur
            __zorv_flags $key; or __zorv_global_flags
            test (count $pos) -eq 0; and __zorv_top_flags
            return
        end
    end

    if test (count $pos) -eq 0
        __zorv_nouns
    else if test (count $pos) -eq 1; and test $key != '?'
        __zorv_verbs $pos[1]
    else if test (count $pos) -eq $k[2]; and __zorv_takes_path $key
        __fish_complete_path $cur
    end
end

complete -c zorv -f -a '(__zorv_complete)'
)";

}  // namespace

// The tables and value functions come first and the driver with its complete registration last,
// the same layout as the bash script.
std::string FishCompletion(const CompletionModel& m) {
  std::string out =
      "# fish completion for zorv. Generated from the route table by zorv-gen; edits are lost.\n\n";
  out += Tables(m);
  out += ValueCases(m);
  out += kDriver;
  return out;
}

}  // namespace zorv::tools
