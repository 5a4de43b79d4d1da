/*
 * Parses zorv-mcp's command line into Options and makes its help screen. Two tables drive both:
 * kServe lists each serving flag with its value placeholder and help, and kLocal each local
 * command word. ParseOptions walks the arguments once, settling help and version words, splitting
 * --flag=value or taking the next argument, and hands each known flag to Apply, which checks and
 * records it; the first error stops parsing. HelpText prints the same tables, so a flag added to
 * kServe is both accepted and documented.
 */
#include "mcp/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/json_text.h"
#include "base/syntax_error.h"

namespace zorv::mcp {

namespace {

// An empty value marks a switch that refuses "=value"; a non-empty one is the placeholder shown in
// help and makes the flag take a value. FindFlag, UnknownFlag and HelpText all read this table,
// and a flag listed here that Apply does not handle is accepted but changes nothing.
constexpr ServeFlag kServe[] = {
    {"--toolsets", "LIST",
     "Families of tools to offer, comma-separated: select, upload, download, change, generate, "
     "manage, or all. Default: select."},
    {"--tools", "LIST", "Tools to offer by name besides the toolsets, like shot_get,scene_list."},
    {"--read-only", "", "Offer and run only tools that change nothing."},
    {"--allow-credits", "",
     "Offer the tools that can spend credits. Without it they are neither listed nor callable."},
    {"--ask", "LIST",
     "Ask the person, through the agent's client, before each step of these kinds, "
     "comma-separated: credits (each call that can spend: the form shows what would run on "
     "what, ZORV's price and your balance; the tools are offered as with --allow-credits), "
     "destructive (each delete, revert, restore, renumber or overwrite). A client that cannot "
     "show a form gets a refusal instead, and nothing runs."},
    {"--max-credits", "N",
     "Cap what one call may spend: it becomes the budget of every call that has one, and tools "
     "without a budget are not offered."},
    {"--upload-root", "DIR",
     "Offer uploads, reading only regular files under DIR: no link is followed, and hidden "
     "files and folders and zorv's settings are never read. Without it, uploads read from the "
     "first folder the client shares (its roots) that these rules accept, and nothing is "
     "uploaded when it shares none. DIR must exist and may not be / or your home folder, nor be "
     "or lie inside a hidden folder, zorv's settings folder or a system folder such as /etc or "
     "/usr. Only the upload toolset uses it: given without it, it is warned about at start."},
    {"--download-root", "DIR",
     "The only folder downloads may write into (no link followed, no hidden folder). Default: "
     "zorv-mcp-downloads in the first folder the client shares, or else in your home folder, "
     "made 0700 on first use. DIR follows the rules of --upload-root, but is made when missing. "
     "Only the download toolset uses it: given without it, it is warned about at start."},
    {"--project-id", "ID", "The project every call works in unless it names one."},
    {"--discover", "",
     "List two tools instead of many: search_tools, which finds the tools the other flags "
     "allow by what they do and gives their arguments (a tool's whole input schema when asked "
     "by name), and call_tool, which runs one by name under the same limits."},
};

// Their order is the help screen's; ParseOptions accepts exactly these words as a command.
constexpr LocalCommand kLocal[] = {
    {"login", "Sign in through the browser, or with --api-key by pasting a key."},
    {"logout", "Sign out (zorv too: they share one sign-in)."},
    {"status", "Where zorv-mcp points, whether you're signed in, whether ZORV answers."},
    {"config",
     "Print the blocks that start zorv-mcp from an agent's client, with the flags given: this "
     "machine's paths and backend, never a key. The flags are checked as the server checks "
     "them: where it would refuse to start, nothing is printed and the exit status is 2."},
    {"version", "Print the version."},
    {"help", "This screen."},
};

// Splits on commas, trims each piece and drops empty ones: " a, ,b," gives {a, b}, and an empty
// text gives nothing.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string piece = TrimSpace(std::string_view(text).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

const ServeFlag* FindFlag(std::string_view flag) {
  for (const auto& s : kServe) {
    if (s.flag == flag) return &s;
  }
  return nullptr;
}

// Suggests the nearest serving flag; --api-key lands here unless the word login came before it.
Err UnknownFlag(const std::string& flag) {
  std::vector<std::string> names;
  for (const auto& s : kServe) names.emplace_back(s.flag);
  return NewSyntaxError(fmt::format("Unknown flag {}.", flag), "zorv-mcp --help  lists every flag.",
                        "", Nearest(flag, names));
}

// Called once per occurrence, so list flags add up across repeats (--tools a --tools b gives both)
// while single-valued flags keep their last value.
Err Apply(Options& o, std::string_view flag, const std::string& value) {
  // Names and ids are text; a value that is not would be sent on, or break the JSON it is
  // written into. Roots are paths, which may hold any bytes; where a path must be written as
  // JSON it is checked there.
  if (flag != "--upload-root" && flag != "--download-root" && !IsUTF8(value)) {
    // FindFlag cannot be null here, since ParseOptions only calls Apply with a flag it found.
    return NewSyntaxError(fmt::format("{} takes text, not {}.", flag, Quote(value)),
                          fmt::format("{} It must be valid UTF-8.", FindFlag(flag)->help));
  }
  if (flag == "--toolsets") {
    auto sets = SplitList(value);
    o.selection.toolsets.insert(o.selection.toolsets.end(), sets.begin(), sets.end());
  } else if (flag == "--tools") {
    auto tools = SplitList(value);
    o.selection.tools.insert(o.selection.tools.end(), tools.begin(), tools.end());
  } else if (flag == "--read-only") {
    o.selection.readOnly = true;
  } else if (flag == "--allow-credits") {
    o.selection.allowCredits = true;
  } else if (flag == "--ask") {
    // Each kind is checked in turn, and one unknown kind fails the whole flag.
    for (const auto& kind : SplitList(value)) {
      if (kind == "credits") {
        // Offered as with --allow-credits; each spend then waits for the person.
        o.selection.askCredits = true;
        o.selection.allowCredits = true;
      } else if (kind == "destructive") {
        o.selection.askDestructive = true;
      } else {
        return NewSyntaxError(fmt::format("--ask doesn't know {}.", Quote(kind)),
                              "It takes credits, destructive, or both: --ask credits,destructive.",
                              "", Nearest(kind, {"credits", "destructive"}));
      }
    }
    // Reached when the list held no kinds, e.g. --ask ","; an earlier --ask that set a kind also
    // passes this check.
    if (!o.selection.askCredits && !o.selection.askDestructive) {
      return NewSyntaxError("--ask needs what to ask about.",
                            "It takes credits, destructive, or both: --ask credits,destructive.");
    }
  } else if (flag == "--max-credits") {
    int64_t n = -1;
    // from_chars takes a leading minus but no plus or spaces and fails on overflow; requiring end
    // to reach the end of the text rejects "5x", and n < 0 rejects "-1", so only whole numbers
    // from 0 up pass.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < 0) {
      return NewSyntaxError(fmt::format("--max-credits takes a number, not {}.", Quote(value)),
                            "The most one call may spend, in credits: 0 or more.");
    }
    o.selection.maxCredits = n;
  } else if (flag == "--upload-root") {
    o.uploadRoot = value;
    // An empty root turns uploads off again, so --upload-root= clears an earlier one.
    o.selection.uploads = !value.empty();
  } else if (flag == "--download-root") {
    o.downloadRoot = value;
  } else if (flag == "--discover") {
    o.selection.discover = true;
  } else if (flag == "--project-id") {
    o.projectID = value;
  }
  return {};
}

}  // namespace

std::span<const ServeFlag> ServeOptions() { return kServe; }
std::span<const LocalCommand> LocalCommands() { return kLocal; }

Result<Options> ParseOptions(std::span<const std::string> args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help and version may appear anywhere and replace any command seen so far; a command word
    // after them is then refused, since command is no longer empty.
    if (a == "--help" || a == "-h") {
      o.command = "help";
      continue;
    }
    if (a == "--version" || a == "-v") {
      o.command = "version";
      continue;
    }
    // "--" alone is only two characters, so it falls through to the command-word check and is
    // refused there.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const size_t eq = a.find('=');
      const std::string flag = a.substr(0, eq);
      // --api-key counts only after the word login, and any "=value" on it is ignored.
      if (o.command == "login" && flag == "--api-key") {
        o.apiKey = true;
        continue;
      }
      const ServeFlag* known = FindFlag(flag);
      if (known == nullptr) return UnknownFlag(flag);
      std::string value;
      if (!known->value.empty()) {
        // The inline form wins; otherwise the next argument is taken whatever it is, so
        // "--project-id --read-only" sets the project to "--read-only".
        if (eq != std::string::npos) {
          value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return NewSyntaxError(fmt::format("{} needs a value.", flag), std::string(known->help));
        }
      } else if (eq != std::string::npos) {
        return NewSyntaxError(fmt::format("{} doesn't take a value.", flag),
                              std::string(known->help));
      }
      if (Err e = Apply(o, flag, value)) return e;
      continue;
    }
    const bool known = std::any_of(std::begin(kLocal), std::end(kLocal),
                                   [&a](const LocalCommand& c) { return c.word == a; });
    // Only one command word is allowed: a second one, or any unknown word, is refused with the
    // nearest known word suggested.
    if (!known || !o.command.empty()) {
      std::vector<std::string> words;
      for (const auto& c : kLocal) words.emplace_back(c.word);
      return NewSyntaxError(fmt::format("zorv-mcp doesn't take {}.", Quote(a)),
                            "With no words it serves; the words it knows are login, logout, "
                            "status, config, version and help.",
                            "", Nearest(a, words));
    }
    o.command = a;
  }
  return o;
}

std::string HelpText() {
  std::string s =
      "\nzorv-mcp — ZORV for AI agents: a Model Context Protocol server on standard input and "
      "output.\n\n"
      "  zorv-mcp [flags]        serve (an agent starts it; it speaks JSON-RPC, one message a "
      "line)\n";
  // Each word is padded to 14 columns so the summaries line up.
  for (const auto& c : kLocal) s += fmt::format("  zorv-mcp {:<14} {}\n", c.word, c.summary);
  s += "\nFlags for serving:\n";
  for (const auto& o : kServe) {
    // Flag and placeholder together, e.g. "--max-credits N", padded to 22 columns.
    std::string left = std::string(o.flag) + (o.value.empty() ? "" : " " + std::string(o.value));
    s += fmt::format("  {:<22} {}\n", left, o.help);
  }
  s += "\nSettings come from the same environment variables as zorv (ZORV_MODE, ZORV_API_URL, "
       "ZORV_API_KEY, ZORV_CONFIG_DIR, ZORV_LOG_LEVEL, ...), and the sign-in is the one zorv "
       "uses.\n\n";
  return s;
}

}  // namespace zorv::mcp
