// Ranks tools for the words of a query as a director puts them ("find night shots", "undo",
// "wait for the render"): by the words of each tool's name, title, summary and arguments,
// with plural and tense forms and a few synonyms folded together, and rare words counting
// more than words every tool has. Pure; read-only once built, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorv::mcp {

/// The texts of one tool that a search reads.
struct ToolText {
  std::string name = {};  ///< "shot_set_posture"
  std::string title = {};
  /// Words a director uses for what it does that its own texts don't say ("render").
  std::string also = {};
  std::string summary = {};
  std::string note = {};
  std::string toolset = {};
  std::vector<std::string> arguments = {};  ///< argument names, "shotRange"
  std::vector<std::string> values = {};     ///< the values the arguments allow
  std::vector<std::string> help = {};       ///< what the arguments' help says
};

class ToolIndex {
 public:
  /// At most this many distinct words of a query count, from its first kMaxQuery bytes; the
  /// rest is not read.
  static constexpr size_t kMaxWords = 24;
  static constexpr size_t kMaxQuery = 1000;

  explicit ToolIndex(const std::vector<ToolText>& tools);

  /// The tools that match a word of the query, as (index into the tools given, score), best
  /// first; equal scores keep the order the tools were given in. Empty when no word counts.
  std::vector<std::pair<size_t, double>> Rank(std::string_view query) const;

  /// The words of a text that count, in order: lower case, in their stem form ("shots" and
  /// "shot", "rendered" and "render" are one), without filler words.
  static std::vector<std::string> Words(std::string_view text);
  /// The words of a query that a ranking reads: distinct, bounded as said above.
  static std::vector<std::string> QueryWords(std::string_view query);

 private:
  struct Term {
    std::string stem;
    // The weight of the weightiest field it appears in, and a quarter of the others': a word
    // in a tool's name and summary both counts for more than in its name alone, but not twice.
    double weight;
  };
  // How well a tool's terms match one stem: the weight of the best match, a prefix counting
  // for less than the whole word.
  static double Match(const std::vector<Term>& terms, const std::string& stem);

  std::vector<std::vector<Term>> terms_;  // per tool
};

}  // namespace zorv::mcp
