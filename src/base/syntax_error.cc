/*
 * Builds usage errors: SyntaxError holds the wrong, expected, fix and suggest texts, and
 * optionally a Refusal, while the Err helpers compose those texts for common mistakes. Nearest
 * ranks candidates with Distance, a byte-wise edit distance, to fill the suggest text. DigitsOf
 * pulls a number out of a typed value for a fix command.
 */
#include "base/syntax_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "base/json_text.h"

namespace zorv {

namespace {

// Takes vectors of strings or string views alike, since both append to a std::string; an empty
// vector gives an empty result.
template <class S>
std::string Joined(const std::vector<S>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// A text made only of dashes, such as "--", becomes empty, so it is compared as nothing.
std::string_view StripDashes(std::string_view s) {
  const size_t b = s.find_first_not_of('-');
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

int Min3(int a, int b, int c) { return std::min({a, b, c}); }

}  // namespace

// The ErrNode base copies wrongText as the error's message before the member initializers move
// from it; bases are always built first, so this order holds.
SyntaxError::SyntaxError(std::string wrongText, std::string expectedText, std::string fixText,
                         std::string suggestText)
    : ErrNode(wrongText, {}),
      wrong(std::move(wrongText)),
      expected(std::move(expectedText)),
      fix(std::move(fixText)),
      suggest(std::move(suggestText)) {}

SyntaxError::SyntaxError(Refusal data, std::string wrongText, std::string expectedText,
                         std::string fixText, std::string suggestText)
    : SyntaxError(std::move(wrongText), std::move(expectedText), std::move(fixText),
                  std::move(suggestText)) {
  // Set after delegating, because the delegated constructor leaves the refusal at its default.
  refusal = std::move(data);
}

Err NewSyntaxError(std::string wrong, std::string expected, std::string fix, std::string suggest) {
  return Err::Make<SyntaxError>(std::move(wrong), std::move(expected), std::move(fix),
                                std::move(suggest));
}

Err NewRefusal(Refusal refusal, std::string wrong, std::string expected, std::string fix,
               std::string suggest) {
  return Err::Make<SyntaxError>(std::move(refusal), std::move(wrong), std::move(expected),
                                std::move(fix), std::move(suggest));
}

Err ErrUnknownFlag(std::string_view typed, std::string_view command,
                   const std::vector<std::string>& candidates) {
  return NewSyntaxError(fmt::format("Unknown flag {}.", typed),
                        fmt::format("zorv {} --help  lists every flag for this command.", command),
                        "", Nearest(typed, candidates));
}

Err ErrBadEnum(std::string_view flag, std::string_view value,
               const std::vector<std::string_view>& allowed) {
  // Nearest takes owning strings, so the allowed views are copied once here.
  const std::vector<std::string> candidates(allowed.begin(), allowed.end());
  return NewSyntaxError(fmt::format("{} doesn't take {}.", flag, Quote(value)),
                        "It takes one of: " + Joined(allowed, ", "), "",
                        Nearest(value, candidates));
}

Err ErrShotNumber(std::string_view value, std::string_view kind) {
  std::string title(kind);
  // Capitalizes a lowercase ASCII first letter for the start of the sentence, so "shot" gives
  // "Shot".
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = char(title[0] - 'a' + 'A');
  return NewSyntaxError(
      fmt::format("{} isn't a {} id.", Quote(value), kind),
      fmt::format("{} numbers change when {}s are inserted or deleted, so they're never ids. "
                  "Get the id first:",
                  title, kind),
      fmt::format("zorv select --{}-range {} --json | jq -r '.data.ids[0]'", kind,
                  DigitsOf(value)));
}

Err ErrUnknownCommand(std::string_view typed, const std::vector<std::string>& candidates,
                      const std::vector<std::string_view>& nouns, std::string_view expected) {
  std::string exp(expected);
  if (exp.empty()) {
    exp = "Commands are grouped by what they act on: " + Joined(nouns, ", ") +
          ".\n  zorv help  lists them all.";
  }
  std::string suggest = Nearest(typed, candidates);
  // The prefix is added only to a real match, so an empty suggest stays empty.
  if (!suggest.empty()) suggest = "zorv " + suggest;
  return NewSyntaxError(fmt::format("There's no {} command.", Quote(typed)), std::move(exp), "",
                        std::move(suggest));
}

Err ErrWhere() {
  return NewSyntaxError(
      "There's no --where flag, and there won't be.",
      "Picking which shots is `zorv select` — it hands back an id list you pass on. Keeping the "
      "two apart is what lets you put any condition you like in between, in your own shell.",
      "sel=$(zorv select --scene-range 3-19 --time-of-day night --json | jq -r "
      ".data.selectionId)\n"
      "zorv batch create --operation shot.setPosture --selection-id \"$sel\" \\\n"
      "  --params '{\"characterId\":\"char_alex\",\"posture\":\"seated\"}'");
}

std::string Nearest(std::string_view typed, const std::vector<std::string>& candidates) {
  const std::string_view want = StripDashes(typed);
  // Starts above any real distance, so the first candidate is always taken; the strict comparison
  // below keeps the earlier of two equal candidates.
  int best = 1 << 30;
  const std::string* pick = nullptr;
  for (const auto& c : candidates) {
    const int d = Distance(want, StripDashes(c));
    if (d < best) {
      best = d;
      pick = &c;
    }
  }
  // Measured on the stripped text: "abcdefghi" has 9 bytes, so up to 3 edits pass, while "ab"
  // would give 0 and is raised to 2.
  const int threshold = std::max(static_cast<int>(want.size() / 3), 2);
  if (pick == nullptr || best > threshold) return "";
  return *pick;
}

// Levenshtein distance over bytes, kept in two rows: prev is row i-1 and cur is row i, and each
// cell is the cheapest of a substitution, a deletion or an insertion.
int Distance(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  std::iota(prev.begin(), prev.end(), 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = Min3(prev[j - 1] + cost, prev[j] + 1, cur[j - 1] + 1);
    }
    // After the swap, prev holds the finished row; with an empty a the loop never runs, and
    // prev[b.size()] is b's length.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string DigitsOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  // With no digits at all, the fix command still gets a number, "4".
  return out.empty() ? "4" : out;
}

}  // namespace zorv
