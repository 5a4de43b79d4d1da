/*
 * Splits raw arguments into words, flags and a help switch in one left-to-right pass. The shape of
 * each argument decides, and only global switches are looked up in a table. Repeated flags are
 * tracked through Parsed::Set. RouteFor then resolves the words to a route, and ClaimedByRoute
 * asks whether that route has a given flag.
 */
#include "command/parse.h"

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "routes/global_flags.h"

namespace zorv::command {

namespace {

// substr clamps to the length of s, so an s shorter than p simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The suggestion prefixes one more dash: "-x" gives "--x", and "-" alone gives "--".
Err SingleDash(const std::string& arg) {
  return NewSyntaxError(
      fmt::format("{} isn't a flag zorv knows.", Quote(arg)),
      "zorv flags are spelled out in full, like --shot-size. There are no single-letter "
      "shortcuts — a script is easier to read a year later without them.",
      "", "-" + arg);
}

}  // namespace

// The second time a flag is given, `repeated` is seeded with its first text before the new one is
// appended. For example, --tags=a then --tags b leaves flags "b" and repeated ["a","b"]. A flag
// given once never appears in `repeated`.
void Parsed::Set(const std::string& flag, std::string text) {
  auto it = flags.find(flag);
  if (it != flags.end()) {
    auto& list = repeated[flag];
    if (list.empty()) list.push_back(it->second);
    list.push_back(text);
    it->second = std::move(text);
    return;
  }
  flags.emplace(flag, std::move(text));
}

std::string Parsed::Text(std::string_view flag) const {
  auto it = flags.find(flag);
  return it == flags.end() ? std::string() : it->second;
}

bool IsGlobalFlag(std::string_view flag) { return routes::FindGlobalFlag(flag) != nullptr; }

bool IsSwitch(std::string_view flag) {
  const routes::GlobalFlag* g = routes::FindGlobalFlag(flag);
  return g != nullptr && g->param.type == routes::ParamType::kBool;
}

Result<Parsed> Parse(std::span<const std::string> args) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "help" counts as the switch only after a word. So "help scene" keeps "help" as its
    // first word, while "scene list help" sets the switch.
    if (a == "--help" || a == "-h" || (a == "help" && !p.words.empty())) {
      p.help = true;
    } else if (a == "--version" || a == "-v") {
      // This assigns straight into flags without Set, so "-v -v" never appears in `repeated`. The
      // "--version=x" form goes through Set instead.
      p.flags["--version"] = "true";
    } else if (a == "--") {
      // Everything after "--" is a word, even "--help" or "-x".
      for (++i; i < args.size(); ++i) p.words.push_back(args[i]);
      break;
    } else if (StartsWith(a, "-") && !StartsWith(a, "--")) {
      return SingleDash(a);
    } else if (StartsWith(a, "--")) {
      // The split is at the first '='. So "--out=" records "--out" with the empty text, and "--=x"
      // records the flag "--" with "x".
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        p.Set(a.substr(0, eq), a.substr(eq + 1));
      } else if (IsSwitch(a) || i + 1 >= args.size() || StartsWith(args[i + 1], "--")) {
        p.Set(a, "");
      } else {
        p.Set(a, args[i + 1]);
        ++i;
      }
    } else {
      p.words.push_back(a);
    }
  }
  return p;
}

// A noun whose only route has an empty verb matches on one word, so "select foo" resolves to
// "select". Any other noun needs a second word.
const routes::Route* RouteFor(const Parsed& p) {
  if (p.words.empty()) return nullptr;
  auto all = routes::VerbsFor(p.words[0]);
  if (all.size() == 1 && all[0]->verb.empty()) return all[0];
  if (p.words.size() < 2) return nullptr;
  return routes::Lookup(p.words[0], p.words[1]);
}

bool ClaimedByRoute(const Parsed& p, std::string_view flag) {
  const routes::Route* r = RouteFor(p);
  return r != nullptr && r->ByFlag(flag) != nullptr;
}

}  // namespace zorv::command
