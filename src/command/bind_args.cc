/*
 * Checks command-line positional words against a route: their count, the shape of each id, and
 * refusals for ranges and bare numbers, with shell snippets that go through select instead. Bind
 * calls NounOf and CheckID too, so both front ends refuse the same words with the same texts.
 */
#include "command/bind_args.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "routes/id_kinds.h"
#include "routes/patterns.h"

namespace zorv::command {

std::string NounOf(std::string_view argName) {
  // The id-kind table's noun wins. Otherwise a trailing "Id" is dropped and ASCII capitals are
  // lowered, so "userAccountId" gives "useraccount". A name of just "Id", or any other name, falls
  // back to "shot".
  if (const auto* kind = routes::IDKindOfArg(argName); kind != nullptr && !kind->noun.empty()) {
    return std::string(kind->noun);
  }
  if (argName.size() > 2 && argName.substr(argName.size() - 2) == "Id") {
    std::string n(argName.substr(0, argName.size() - 2));
    for (char& c : n) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return n;
  }
  return "shot";
}

std::string_view FirstArg(const routes::Route& r) {
  // A route with no positional arguments falls back to "shotId".
  return r.args.empty() ? std::string_view("shotId") : r.args[0];
}

Err ErrRange(std::string_view word, const routes::Route& r) {
  std::string w = TrimSpace(word);
  std::string cmd = r.Command();
  // The doubled braces in the batch variant print as literal braces through fmt.
  std::string fix = fmt::format(
      "for id in $(zorv select --shot-range {} --json | jq -r '.data.ids[]'); do\n"
      "  zorv {} \"$id\" ...\ndone",
      w, cmd);
  // The one-call batch variant is offered only for batchable routes.
  if (!r.batchable.empty()) {
    fix += fmt::format(
        "\n\n# or, in one call:\n"
        "sel=$(zorv select --shot-range {} --json | jq -r .data.selectionId)\n"
        "zorv batch create --operation {} --selection-id \"$sel\" --params '{{...}}'",
        w, r.batchable);
  }
  return NewSyntaxError(
      fmt::format("`zorv {}` does one {} at a time, so {} isn't something it takes.", cmd,
                  NounOf(FirstArg(r)), Quote(word)),
      "`zorv select` turns a range into ids. Then loop over them, or hand them to `zorv batch "
      "create` — which is also what lets you put any condition you like in between.",
      std::move(fix));
}

Err CheckID(std::string_view word, std::string_view argName, const routes::Route& r) {
  // The checks run in order: a well-formed id passes, then a range, then a bare number, and
  // anything else gets the generic refusal.
  if (routes::IsID(word)) return {};
  if (routes::IsRange(word)) return ErrRange(word, r);
  if (routes::IsNumber(word)) return ErrShotNumber(word, NounOf(argName));
  return NewSyntaxError(
      fmt::format("{} doesn't look like an id.", Quote(word)),
      "ZORV ids look like shot_01H8N4 — the prefix says what kind of thing it is.",
      "zorv select --shot-range 12 --json | jq -r '.data.ids[0]'");
}

Result<std::vector<std::string>> BindArgs(const std::vector<std::string>& words,
                                          const routes::Route& r) {
  size_t n = words.size(), k = r.args.size();
  // With too few words, r.args[n] is the first argument missing.
  if (n < k) {
    return NewSyntaxError(fmt::format("`zorv {}` needs a {}.", r.Command(), r.args[n]),
                          "It goes right after the command, before any flags.",
                          std::string(r.example));
  }
  // With too many words, only the first extra word is reported, and a range gets the range
  // refusal.
  if (n > k) {
    if (routes::IsRange(words[k])) return ErrRange(words[k], r);
    return NewSyntaxError(
        fmt::format("`zorv {}` doesn't take {}.", r.Command(), Quote(words[k])),
        fmt::format("It takes {}: {}. Everything else is a flag.", k, fmt::join(r.args, ", ")),
        std::string(r.example));
  }
  // A local-path route skips the id check for every word.
  if (!r.localPath) {
    for (size_t i = 0; i < n; ++i) {
      if (Err e = CheckID(words[i], r.args[i], r)) return e;
    }
  }
  return words;
}

}  // namespace zorv::command
