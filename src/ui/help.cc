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

constexpr int kScreenWidth = 72;
constexpr int kSummaryWidth = 74;
// A longer flag column would squeeze every help text of the table, so it overflows alone.
constexpr size_t kMaxFlagColumn = 26;

std::string statusLine(const routes::Route& r) { return fmt::format("  {}\n", EndpointLine(r)); }

std::string usageLine(const routes::Route& r) {
  std::string out = fmt::format("\nUSAGE\n  zorv {}", r.Command());
  for (auto arg : r.Args) out += fmt::format(" <{}>", arg);
  if (!r.Params.empty()) out += " [flags]";
  return out + "\n";
}

std::string seeAlsoSection(const routes::Route& r) {
  const auto pairs = seeAlso(r);
  if (pairs.empty()) return "";
  size_t width = 0;
  for (const auto& [cmd, why] : pairs) width = std::max(width, cmd.size());
  std::string out = "\nSEE ALSO\n";
  for (const auto& [cmd, why] : pairs) out += fmt::format("  {}  {}\n", PadRight(cmd, width), why);
  return out;
}

}  // namespace

std::string OverviewText(std::string_view version, std::span<const routes::Route> table) {
  std::string out =
      fmt::format("\nzorv {} — direct your ZORV production from the command line.\n", version);
  out += "\n  One command does one thing. To do something to many shots, use\n";
  out += "  `zorv select` to get the ids and `zorv batch create` to act on them —\n";
  out += "  or a shell loop, which is why one command does one thing.\n";
  out += "\nUSAGE\n  zorv <noun> <verb> [ids] [flags]\n";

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

std::string NounHelpText(std::string_view noun, std::vector<const routes::Route*> routes) {
  std::string out = fmt::format("\nzorv {} — {} commands\n\n", noun, routes.size());
  size_t width = 0;
  for (const auto* r : routes) width = std::max(width, r->Verb.size());
  std::stable_sort(
      routes.begin(), routes.end(),
      [](const routes::Route* a, const routes::Route* b) { return a->Verb < b->Verb; });
  for (const auto* r : routes) {
    const std::string_view mark = CreditsMark(r->Credits);
    out += fmt::format("  {}  {}{}{}\n", PadRight(r->Verb, width), r->Summary,
                       mark.empty() ? "" : "  ", mark);
  }
  out += fmt::format("\n  zorv {} <verb> --help  for flags and an example.\n\n", noun);
  return out;
}

std::string HelpText(const routes::Route& r) {
  std::string out = fmt::format("\n{}\n", wrap(r.Summary, kSummaryWidth, ""));
  if (!r.Method.empty()) out += statusLine(r);
  if (!r.Blocked.empty()) {
    out += fmt::format("\n  ⚠ Not settled yet: {}\n", wrap(r.Blocked, kScreenWidth, "    "));
  }
  if (!r.Note.empty()) out += fmt::format("\n  {}\n", wrap(r.Note, kScreenWidth, "  "));
  out += usageLine(r);
  if (!r.Params.empty()) out += "\nFLAGS\n" + renderFlags(r.Params);
  out += "\nGLOBAL\n" + renderFlags(globalParams());
  if (!r.Example.empty()) out += fmt::format("\nEXAMPLE\n{}\n", indent(r.Example, "  "));
  out += seeAlsoSection(r);
  return out + "\n";
}

std::string renderFlags(const std::vector<routes::Param>& params) {
  std::vector<std::string> left;
  size_t widest = 0;
  for (const auto& p : params) {
    left.push_back(p.Flag() + " " + placeholder(p));
    widest = std::max(widest, left.back().size());
  }
  const size_t col = std::min(widest, kMaxFlagColumn);
  const std::string helpIndent(col + 4, ' ');
  const int helpWidth = kScreenWidth - static_cast<int>(col + 4);
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) {
    const size_t pad = left[i].size() <= col ? col - left[i].size() : 1;
    out += "  " + left[i] + std::string(pad, ' ') + "  " +
           wrap(FlagHelp(params[i], HelpForm::Screen), helpWidth, helpIndent) + "\n";
  }
  return out;
}

std::string placeholder(const routes::Param& p) {
  switch (p.Type) {
    case routes::ParamType::Int:
      return "<n>";
    case routes::ParamType::Bool:
      return "";
    case routes::ParamType::Json:
      return "<json>";
    case routes::ParamType::List:
      return "<a,b>";
    case routes::ParamType::String:
      break;
  }
  return p.Enum.empty() ? "<string>" : "<value>";
}

std::vector<std::pair<std::string, std::string>> seeAlso(const routes::Route& r) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!r.Args.empty() && r.Noun != "select") {
    out.emplace_back("zorv select", "turn \"shot 12\" into a shot id");
  }
  if (!r.Batchable.empty()) {
    out.emplace_back("zorv batch create", fmt::format("the same change across many {}s", r.Noun));
  }
  if (r.Credits != routes::Credits::Free) {
    out.emplace_back("zorv estimate", "what it costs, before you run it");
    out.emplace_back("zorv credits balance", "what you have left");
  }
  const bool takesAsset = std::any_of(r.Params.begin(), r.Params.end(), [](const auto& p) {
    return p.Name == "assetId" || p.Name == "assetIds";
  });
  if (takesAsset)
    out.emplace_back("zorv asset upload", "put a local file into ZORV and get its id");

  const std::string self = "zorv " + r.Command();
  std::erase_if(out, [&](const auto& pair) { return pair.first == self; });
  return out;
}

std::vector<routes::Param> globalParams() {
  std::vector<routes::Param> out;
  for (const auto& g : routes::GlobalFlags()) {
    if (g.InCommandHelp) out.push_back(g.Param);
  }
  return out;
}

std::vector<FamilyNouns> NounsByFamily(std::span<const routes::Route> table) {
  std::vector<std::pair<std::string_view, routes::Family>> first;
  for (const auto& r : table) {
    const bool seen =
        std::any_of(first.begin(), first.end(), [&](const auto& n) { return n.first == r.Noun; });
    if (!seen) first.emplace_back(r.Noun, r.Family);
  }
  std::vector<FamilyNouns> out;
  for (routes::Family family : routes::Families()) {
    FamilyNouns f{.Family = family, .Nouns = {}};
    for (const auto& [noun, of] : first) {
      if (of == family) f.Nouns.push_back(noun);
    }
    if (!f.Nouns.empty()) out.push_back(std::move(f));
  }
  return out;
}

std::string_view CreditsMark(routes::Credits credits) {
  if (credits == routes::Credits::Spends) return "(spends)";
  if (credits == routes::Credits::Policy) return "(may spend)";
  return "";
}

std::string EndpointLine(const routes::Route& r) {
  std::string out = fmt::format("{} · {}", r.Endpoint(), LowerASCII(routes::Name(r.Credits)));
  if (!r.Batchable.empty()) out += fmt::format(" · batchable as {}", r.Batchable);
  return out;
}

std::string FlagHelp(const routes::Param& p, HelpForm form) {
  const bool screen = form == HelpForm::Screen;
  std::string h(p.Help);
  if (p.Required) h = (screen ? "required. " : "Required. ") + h;
  if (p.Enum.empty()) return h;
  while (!h.empty() && h.back() == ' ') h.pop_back();
  if (!h.empty() && h.back() != '.') h += '.';
  h += fmt::format(" One of: {}", fmt::join(p.Enum, screen ? " | " : ", "));
  return screen ? TrimSpace(h) : h + ".";
}

}  // namespace zorv::ui
