/*
 * Builds the help screens from the route table, as text. OverviewText lists each family's nouns
 * via NounsByFamily. NounHelpText lists one noun's verbs, sorted, with credit marks. HelpText
 * assembles one command's screen from its summary, endpoint line, warnings, usage, flag tables
 * from RenderFlags and FlagHelp, example and SeeAlso. The pieces that take a HelpForm are also
 * used in page form.
 */
#include "ui/help.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/json_text.h"
#include "routes/global_flags.h"
#include "ui/format.h"

namespace zorv::ui {

namespace {

// The width for notes and flag help; summaries wrap at the wider kSummaryWidth.
constexpr int kScreenWidth = 72;
constexpr int kSummaryWidth = 74;
// A longer flag column would squeeze every help text of the table, so it overflows alone.
constexpr size_t kMaxFlagColumn = 26;

std::string StatusLine(const routes::Route& r) { return fmt::format("  {}\n", EndpointLine(r)); }

// Each positional arg appears as <arg>, and "[flags]" is added only when the route has params.
std::string UsageLine(const routes::Route& r) {
  std::string out = fmt::format("\nUSAGE\n  zorv {}", r.Command());
  for (auto arg : r.args) out += fmt::format(" <{}>", arg);
  if (!r.params.empty()) out += " [flags]";
  return out + "\n";
}

// Empty when no related command applies; otherwise the command column is padded to the longest
// command.
std::string SeeAlsoSection(const routes::Route& r) {
  const auto pairs = SeeAlso(r);
  if (pairs.empty()) return "";
  size_t width = 0;
  for (const auto& [cmd, why] : pairs) width = std::max(width, cmd.size());
  std::string out = "\nSEE ALSO\n";
  for (const auto& [cmd, why] : pairs) out += fmt::format("  {}  {}\n", PadRight(cmd, width), why);
  return out;
}

}  // namespace

// Families come in Families() order and each family's nouns are sorted alphabetically on one
// comma-joined line.
std::string OverviewText(std::string_view version, std::span<const routes::Route> table) {
  std::string out =
      fmt::format("\nzorv {} — direct your ZORV production from the command line.\n", version);
  out += "\n  One command does one thing. To do something to many shots, use\n";
  out += "  `zorv select` to get the ids and `zorv batch create` to act on them —\n";
  out += "  or a shell loop, which is why one command does one thing.\n";
  out += "\nUSAGE\n  zorv <noun> <verb> [ids] [flags]\n";

  // Each FamilyNouns is bound by copy, so the sort reorders only this local list.
  for (auto [family, nouns] : NounsByFamily(table)) {
    std::sort(nouns.begin(), nouns.end());
    out += fmt::format("\n{} — {}\n  {}\n", routes::Name(family), routes::Description(family),
                       fmt::join(nouns, ", "));
  }

  out += "\nLEARN A COMMAND\n";
  out += "  zorv <noun> --help          every verb for that noun\n";
  out += "  zorv <noun> <verb> --help   every flag, every value, and an example that runs\n\n";
  return out;
}

// The routes are taken by value, so sorting them leaves the caller's vector untouched.
std::string NounHelpText(std::string_view noun, std::vector<const routes::Route*> routes) {
  std::string out = fmt::format("\nzorv {} — {} commands\n\n", noun, routes.size());
  size_t width = 0;
  for (const auto* r : routes) width = std::max(width, r->verb.size());
  // Stable, so routes sharing a verb keep their table order.
  std::stable_sort(
      routes.begin(), routes.end(),
      [](const routes::Route* a, const routes::Route* b) { return a->verb < b->verb; });
  for (const auto* r : routes) {
    const std::string_view mark = CreditsMark(r->credits);
    // The two-space gap before the mark is added only when there is a mark.
    out += fmt::format("  {}  {}{}{}\n", PadRight(r->verb, width), r->summary,
                       mark.empty() ? "" : "  ", mark);
  }
  out += fmt::format("\n  zorv {} <verb> --help  for flags and an example.\n\n", noun);
  return out;
}

std::string HelpText(const routes::Route& r) {
  // Sections follow in a fixed order, and GLOBAL is always shown, even for a command without
  // flags.
  std::string out = fmt::format("\n{}\n", Wrap(r.summary, kSummaryWidth, ""));
  if (!r.method.empty()) out += StatusLine(r);
  // Continuation lines of the warning are indented four spaces, and those of the note two.
  if (!r.blocked.empty()) {
    out += fmt::format("\n  ⚠ Not settled yet: {}\n", Wrap(r.blocked, kScreenWidth, "    "));
  }
  if (!r.note.empty()) out += fmt::format("\n  {}\n", Wrap(r.note, kScreenWidth, "  "));
  out += UsageLine(r);
  if (!r.params.empty()) out += "\nFLAGS\n" + RenderFlags(r.params);
  out += "\nGLOBAL\n" + RenderFlags(GlobalParams());
  if (!r.example.empty()) out += fmt::format("\nEXAMPLE\n{}\n", Indent(r.example, "  "));
  out += SeeAlsoSection(r);
  return out + "\n";
}

// The left column is the flag, a space and its placeholder, so a bool flag ends in a trailing
// space. The column is capped at 26: if the widest is 30, help starts at column 30 for short
// flags, wraps at 72 - 30 = 42 bytes, and continues under a 30-space indent.
std::string RenderFlags(const std::vector<routes::Param>& params) {
  std::vector<std::string> left;
  size_t widest = 0;
  for (const auto& p : params) {
    left.push_back(p.Flag() + " " + Placeholder(p));
    widest = std::max(widest, left.back().size());
  }
  const size_t col = std::min(widest, kMaxFlagColumn);
  const std::string helpIndent(col + 4, ' ');
  const int helpWidth = kScreenWidth - static_cast<int>(col + 4);
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) {
    // An entry longer than the column gets one space plus the usual two, so its help starts later
    // than the others' while its continuation lines keep the shared indent.
    const size_t pad = left[i].size() <= col ? col - left[i].size() : 1;
    out += "  " + left[i] + std::string(pad, ' ') + "  " +
           Wrap(FlagHelp(params[i], HelpForm::kScreen), helpWidth, helpIndent) + "\n";
  }
  return out;
}

// A string param shows "<value>" when it lists allowed values, otherwise "<string>".
std::string Placeholder(const routes::Param& p) {
  switch (p.type) {
    case routes::ParamType::kInt:
      return "<n>";
    case routes::ParamType::kBool:
      return "";
    case routes::ParamType::kJson:
      return "<json>";
    case routes::ParamType::kList:
      return "<a,b>";
    case routes::ParamType::kString:
      break;
  }
  return p.enumValues.empty() ? "<string>" : "<value>";
}

// Suggestions are added in a fixed order: select for commands taking ids, batch create for
// batchable ones, estimate and balance for any that may spend, and asset upload for asset params.
std::vector<std::pair<std::string, std::string>> SeeAlso(const routes::Route& r) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!r.args.empty() && r.noun != "select") {
    out.emplace_back("zorv select", "turn \"shot 12\" into a shot id");
  }
  if (!r.batchable.empty()) {
    out.emplace_back("zorv batch create", fmt::format("the same change across many {}s", r.noun));
  }
  if (r.credits != routes::Credits::kFree) {
    out.emplace_back("zorv estimate", "what it costs, before you run it");
    out.emplace_back("zorv credits balance", "what you have left");
  }
  const bool takesAsset = std::any_of(r.params.begin(), r.params.end(), [](const auto& p) {
    return p.name == "assetId" || p.name == "assetIds";
  });
  if (takesAsset)
    out.emplace_back("zorv asset upload", "put a local file into ZORV and get its id");

  const std::string self = "zorv " + r.Command();
  // A route never lists itself, e.g. "credits balance" drops its own entry.
  std::erase_if(out, [&](const auto& pair) { return pair.first == self; });
  return out;
}

std::vector<routes::Param> GlobalParams() {
  std::vector<routes::Param> out;
  for (const auto& g : routes::GlobalFlags()) {
    if (g.inCommandHelp) out.push_back(g.param);
  }
  return out;
}

// Each noun keeps the family of its first route in table order, so a noun whose routes span
// families is still listed once.
std::vector<FamilyNouns> NounsByFamily(std::span<const routes::Route> table) {
  std::vector<std::pair<std::string_view, routes::Family>> first;
  for (const auto& r : table) {
    const bool seen =
        std::any_of(first.begin(), first.end(), [&](const auto& n) { return n.first == r.noun; });
    if (!seen) first.emplace_back(r.noun, r.family);
  }
  std::vector<FamilyNouns> out;
  for (routes::Family family : routes::Families()) {
    // Families with no nouns are left out of the result.
    FamilyNouns f{.family = family, .nouns = {}};
    for (const auto& [noun, of] : first) {
      if (of == family) f.nouns.push_back(noun);
    }
    if (!f.nouns.empty()) out.push_back(std::move(f));
  }
  return out;
}

std::string_view CreditsMark(routes::Credits credits) {
  if (credits == routes::Credits::kSpends) return "(spends)";
  if (credits == routes::Credits::kPolicy) return "(may spend)";
  return "";
}

std::string EndpointLine(const routes::Route& r) {
  std::string out = fmt::format("{} · {}", r.Endpoint(), LowerASCII(routes::Name(r.credits)));
  if (!r.batchable.empty()) out += fmt::format(" · batchable as {}", r.batchable);
  return out;
}

// On screen the prefix is "required. " and the result is trimmed; in page form it is "Required. "
// and the text ends with a period.
std::string FlagHelp(const routes::Param& p, HelpForm form) {
  const bool screen = form == HelpForm::kScreen;
  std::string h(p.help);
  if (p.required) h = (screen ? "required. " : "Required. ") + h;
  // Without allowed values the text is only the help with its required prefix.
  if (p.enumValues.empty()) return h;
  while (!h.empty() && h.back() == ' ') h.pop_back();
  // Trailing spaces are dropped and a period added before the values, e.g. "Shot kind " with
  // values a and b gives "Shot kind. One of: a | b" on screen.
  if (!h.empty() && h.back() != '.') h += '.';
  h += fmt::format(" One of: {}", fmt::join(p.enumValues, screen ? " | " : ", "));
  // Page form adds a closing period, e.g. "Shot kind. One of: a, b.".
  return screen ? TrimSpace(h) : h + ".";
}

}  // namespace zorv::ui
