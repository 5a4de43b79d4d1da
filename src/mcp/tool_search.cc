#include "mcp/tool_search.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zorv::mcp {

namespace {

// How much a word counts by where a tool has it: its name says what it is, its title and
// summary what it does, its arguments what it works on.
constexpr double kName = 8;
constexpr double kAlso = 6;
constexpr double kTitle = 4;
constexpr double kSummary = 3;
constexpr double kArgument = 1.5;
constexpr double kValue = 1;
constexpr double kToolset = 1;
constexpr double kProse = 0.5;  // argument help and notes: long, and about much else
// A word that only begins a tool's word ("pos" of "posture") counts for less.
constexpr double kPrefix = 0.6;
constexpr size_t kMinPrefix = 4;
// What the other fields a word appears in add to its weightiest one.
constexpr double kOtherFields = 0.25;

// Words that say nothing about which tool is meant.
bool Filler(std::string_view w) {
  static constexpr std::string_view kFiller[] = {
      "a",    "an",   "the",   "of",   "to",   "for",  "in",    "on",   "at",    "by",
      "with", "and",  "or",    "my",   "me",   "i",    "it",    "its",  "is",    "are",
      "be",   "all",  "from",  "into", "this", "that", "these", "what", "which", "how",
      "do",   "does", "can",   "want", "need", "some", "any",   "each", "every", "please",
      "zorv", "tool", "tools", "use",  "you",  "your", "we",    "our",  "up",    "out"};
  return std::find(std::begin(kFiller), std::end(kFiller), w) != std::end(kFiller);
}

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool Vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// A light stemmer, enough to fold the forms a director types onto the table's words: plurals,
// -ing, -ed and a final e ("scenes", "scene" → "scen"; "rendered", "rendering" → "render").
std::string Stem(std::string w) {
  if (w.size() > 4 && EndsWith(w, "ies")) {
    w.replace(w.size() - 3, 3, "y");
  } else if (w.size() > 4 && (EndsWith(w, "ches") || EndsWith(w, "shes") || EndsWith(w, "sses") ||
                              EndsWith(w, "xes"))) {
    w.resize(w.size() - 2);
  } else if (w.size() > 3 && w.back() == 's' && !EndsWith(w, "ss") && !EndsWith(w, "us") &&
             !EndsWith(w, "is")) {
    w.pop_back();
  }
  size_t cut = 0;
  if (w.size() > 5 && EndsWith(w, "ing")) {
    cut = 3;
  } else if (w.size() > 4 && EndsWith(w, "ed")) {
    cut = 2;
  }
  if (cut > 0) {
    w.resize(w.size() - cut);
    // "setting" → "set", "stopped" → "stop"
    if (w.size() > 2 && w.back() == w[w.size() - 2] && !Vowel(w.back()) && w.back() != 'l' &&
        w.back() != 's') {
      w.pop_back();
    }
  }
  if (w.size() > 3 && w.back() == 'e') w.pop_back();
  return w;
}

// Other words for what a director asks, each with how nearly it means the same.
struct Synonym {
  std::string_view word;
  std::vector<std::pair<std::string_view, double>> others;
};

const std::map<std::string, std::vector<std::pair<std::string, double>>>& Synonyms() {
  static const auto kTable = [] {
    const Synonym raw[] = {
        {"find", {{"select", 1}, {"search", 0.6}, {"list", 0.5}, {"locate", 0.6}}},
        {"search", {{"find", 0.8}, {"select", 0.8}, {"list", 0.6}}},
        {"select", {{"find", 0.7}, {"list", 0.7}}},
        {"list", {{"select", 0.7}, {"find", 0.7}}},
        {"pick", {{"select", 1}}},
        {"wait", {{"watch", 0.8}, {"follow", 0.8}, {"until", 0.6}}},
        {"watch", {{"wait", 0.8}, {"follow", 0.8}}},
        {"follow", {{"wait", 0.8}, {"watch", 0.8}}},
        {"undo", {{"revert", 1}, {"restore", 1}}},
        {"rollback", {{"revert", 1}, {"restore", 1}, {"undo", 1}}},
        {"revert", {{"undo", 0.8}, {"restore", 0.8}}},
        {"restore", {{"revert", 0.8}, {"undo", 0.8}}},
        {"remove", {{"delete", 1}, {"strip", 0.7}}},
        {"delete", {{"remove", 1}}},
        {"erase", {{"delete", 1}, {"remove", 1}}},
        {"price", {{"estimate", 1}, {"cost", 0.8}, {"credit", 0.7}}},
        {"cost", {{"estimate", 1}, {"price", 0.8}, {"credit", 0.7}}},
        {"render", {{"generate", 0.7}}},
        {"pose", {{"posture", 1}}},
        {"download", {{"export", 0.8}}},
        {"export", {{"download", 0.8}}},
        {"history", {{"change", 0.7}, {"version", 0.7}}},
    };
    std::map<std::string, std::vector<std::pair<std::string, double>>> t;
    for (const auto& s : raw) {
      auto& to = t[Stem(std::string(s.word))];
      for (const auto& [w, f] : s.others) to.emplace_back(Stem(std::string(w)), f);
    }
    return t;
  }();
  return kTable;
}

}  // namespace

std::vector<std::string> ToolIndex::Words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&out, &cur] {
    if (cur.size() >= 2 && !Filler(cur)) out.push_back(Stem(std::move(cur)));
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool upper = c >= 'A' && c <= 'Z';
    const bool word = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word) {
      flush();
      continue;
    }
    // camelCase names are words too: "shotRange" is "shot" and "range".
    if (upper && !cur.empty() && i > 0 && text[i - 1] >= 'a' && text[i - 1] <= 'z') flush();
    cur += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  flush();
  return out;
}

ToolIndex::ToolIndex(const std::vector<ToolText>& tools) {
  terms_.reserve(tools.size());
  for (const auto& t : tools) {
    std::map<std::string, std::pair<double, double>> w;  // stem: (weightiest, sum)
    // A word counts once per field, whatever times the field says it.
    auto add = [&w](const std::vector<std::string>& texts, double weight) {
      std::vector<std::string> seen;
      for (const auto& text : texts) {
        for (auto& s : Words(text)) {
          if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(std::move(s));
        }
      }
      for (const auto& s : seen) {
        auto& [most, sum] = w[s];
        most = std::max(most, weight);
        sum += weight;
      }
    };
    // A word is more of a short name than of a long one: "scene" says more of scene_get
    // than of scene_set_time_of_day.
    const double words = static_cast<double>(std::max<size_t>(Words(t.name).size(), 1));
    add({t.name}, kName * (0.6 + 0.4 / words));
    add({t.also}, kAlso);
    add({t.title}, kTitle);
    add({t.summary}, kSummary);
    add(t.arguments, kArgument);
    add(t.values, kValue);
    add({t.toolset}, kToolset);
    std::vector<std::string> prose = t.help;
    prose.push_back(t.note);
    add(prose, kProse);
    std::vector<Term> terms;
    terms.reserve(w.size());
    for (const auto& [stem, m] : w) {
      terms.push_back({stem, m.first + kOtherFields * (m.second - m.first)});
    }
    terms_.push_back(std::move(terms));
  }
}

double ToolIndex::Match(const std::vector<Term>& terms, const std::string& stem) {
  double best = 0;
  for (const auto& t : terms) {
    double m = 0;
    if (t.stem == stem) {
      m = t.weight;
    } else if (stem.size() >= kMinPrefix &&
               (t.stem.starts_with(stem) ||
                (t.stem.size() >= kMinPrefix && stem.starts_with(t.stem)))) {
      m = t.weight * kPrefix;
    }
    best = std::max(best, m);
  }
  return best;
}

std::vector<std::string> ToolIndex::QueryWords(std::string_view query) {
  if (query.size() > kMaxQuery) {
    query = query.substr(0, kMaxQuery);
    // A word cut in two is no word of the query.
    if (const size_t end = query.find_last_of(" \t\n"); end != std::string_view::npos) {
      query = query.substr(0, end);
    }
  }
  std::vector<std::string> words;
  for (auto& w : Words(query)) {
    if (words.size() == kMaxWords) break;
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(std::move(w));
  }
  return words;
}

std::vector<std::pair<size_t, double>> ToolIndex::Rank(std::string_view query) const {
  const std::vector<std::string> words = QueryWords(query);
  const size_t n = terms_.size();
  std::vector<double> score(n, 0);
  std::vector<size_t> matched(n, 0);
  const auto& synonyms = Synonyms();
  std::vector<double> best(n), m(n);
  for (const auto& w : words) {
    std::vector<std::pair<std::string, double>> forms = {{w, 1.0}};
    if (auto it = synonyms.find(w); it != synonyms.end()) {
      forms.insert(forms.end(), it->second.begin(), it->second.end());
    }
    std::fill(best.begin(), best.end(), 0.0);
    for (const auto& [form, f] : forms) {
      size_t df = 0;
      for (size_t d = 0; d < n; ++d) {
        m[d] = Match(terms_[d], form);
        // Said only in passing (in help or notes) a word does not make itself common.
        if (m[d] >= kValue) ++df;
      }
      // A word most tools have tells them apart less than a word few have: "estimate" says
      // more than "credit", which both stand for "price".
      const double idf = std::log((static_cast<double>(n) + 1) / (static_cast<double>(df) + 0.5));
      for (size_t d = 0; d < n; ++d) best[d] = std::max(best[d], f * m[d] * idf);
    }
    for (size_t d = 0; d < n; ++d) {
      if (best[d] <= 0) continue;
      score[d] += best[d];
      ++matched[d];
    }
  }
  std::vector<std::pair<size_t, double>> out;
  const auto total = static_cast<double>(words.size());
  for (size_t d = 0; d < n; ++d) {
    // A tool that matches more of the words counts for more, but one strong match of the word
    // that matters can still beat weak matches of all of them.
    if (matched[d] > 0) {
      out.emplace_back(d, score[d] * (1 + static_cast<double>(matched[d])) / (1 + total));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace zorv::mcp
