/*
 * Builds the zorv(1) manual page as a single troff string using the man macros. ManPage appends
 * the parts in a fixed order: the .TH header with the version, the hand-written NAME to
 * DESCRIPTION text, COMMANDS from the route table, GLOBAL FLAGS from the completion model, then
 * ENVIRONMENT, FILES, EXIT STATUS, EXAMPLES and SEE ALSO. Text taken from tables goes through
 * Roff, which escapes it. MacroArg, FlagItem, Example and Entries then wrap that escaped text in
 * macros. ExitStatus groups the service error codes by the exit status that command::KindOfCode
 * and ExitCode give them, and ends the process if a code has no kind.
 */
#include "man_page.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "command/kind.h"
#include "completion_model.h"
#include "config/config.h"
#include "routes/global_flags.h"
#include "routes/route.h"
#include "ui/help.h"

namespace zorv::tools {

namespace {

// A bold .TP tag and the paragraph under it, as Entries renders them; kExamples reuses it with a
// caption in name and shell lines in text.
struct Entry {
  std::string_view name;
  std::string_view text;
};

// Every variable zorv reads, with what it changes.
constexpr Entry kEnvironment[] = {
    {"ZORV_MODE",
     "Which ZORV to talk to: local (the default), a service on this machine at "
     "http://localhost:9112 such as zorv-sandbox, or production. Case does not matter. "
     "--mode sets it for one command."},
    {"ZORV_API_URL",
     "The address of the API, instead of the mode's. It must use https unless its host is a "
     "loopback address (localhost, 127.0.0.0/8 or ::1): credentials never cross a network in "
     "clear text. When ZORV_APP_URL is unset, the web app is taken to be at the same address, "
     "with a leading api. in the host name changed to app. --api-url sets it for one command."},
    {"ZORV_APP_URL",
     "The address of the web app, where the browser sign-in and the API-keys page live. The "
     "same https rule applies. --app-url sets it for one command."},
    {"ZORV_CONFIG_DIR",
     "The settings folder, ~/.zorv by default; a leading ~ stands for the home folder. "
     "--config-dir sets it for one command."},
    {"ZORV_API_KEY", "An API key to use instead of the saved sign-in."},
    {"ZORV_LOG_LEVEL",
     "How much diagnostic detail goes to standard error: error, warn, info (the default) or "
     "debug. --log-level sets it for one command; --verbose selects debug."},
    {"SSL_CERT_FILE",
     "A file of CA certificates to check HTTPS servers against, instead of the system's."},
    {"SSL_CERT_DIR", "A folder of CA certificates (hashed names, as c_rehash makes them)."},
    {"BROWSER",
     "The program that opens the sign-in page for zorv login; xdg-open when it is unset or "
     "cannot be started."},
    {"https_proxy, HTTPS_PROXY, http_proxy",
     "The proxy for https:// and http:// addresses (only the lower-case http_proxy counts)."},
    {"ALL_PROXY, all_proxy", "The proxy for addresses that the two above do not cover."},
    {"NO_PROXY, no_proxy",
     "Host names, domains and addresses, separated by commas, that are reached without a "
     "proxy; * means every host."},
    {"HOME", "The home folder, which ~ in ZORV_CONFIG_DIR stands for."},
};

// The exit codes and what each one means.
constexpr Entry kExitCodes[] = {
    {"0", "Success."},
    {"1",
     "ZORV refused the request because of what it names: not found, ambiguous, blocked "
     "content, a reused idempotency key, a range beyond the project, and any other 4xx answer."},
    {"2",
     "Usage error: on the command line (an unknown command or flag, a bad value, a number where "
     "an id belongs, a missing flag), or reported by ZORV."},
    {"3",
     "Sign-in problem: not signed in, the browser sign-in timed out or was declined, or the "
     "credentials were rejected (also any 401 or 403 answer). zorv status reports these "
     "with 10."},
    {"4", "Not permitted: permission denied, or a limit of your plan reached."},
    {"5", "Not enough credits."},
    {"6", "Locked."},
    {"7", "Not supported."},
    {"8",
     "ZORV cannot be reached (a network failure, no answer in time, a reply cut off), a "
     "download link cannot be reached at all, or ZORV reports itself misconfigured."},
    {"9", "Rate limited: wait a moment and run the command again."},
    {"10",
     "An internal error of ZORV (any 5xx answer); a download that its link refused or that "
     "broke off part-way (no half-written file is left); zorv status when it finds a problem "
     "(not signed in, credentials rejected, ZORV unreachable), after showing it; and every "
     "failure of zorv itself that is none of the above, such as a bad setting, an unreadable "
     "file or a full disk."},
    {"130", "Interrupted (Ctrl+C)."},
};

// The service error codes with a fixed exit code, listed under it.
constexpr std::string_view kServiceCodes[] = {
    "shot_not_found",        "scene_not_found",
    "project_not_found",     "ambiguous_reference",
    "content_blocked",       "idempotency_key_reuse",
    "range_exceeds_project", "unknown_parameter",
    "invalid_id_format",     "credentials_rejected",
    "permission_denied",     "plan_limit_reached",
    "insufficient_credits",  "locked",
    "not_supported",         "misconfigured",
    "rate_limited",          "internal",
};

// Each name is a caption printed as its own paragraph, and each text is shell lines separated by
// \n. Example sets each of those lines in an .EX block.
constexpr Entry kExamples[] = {
    {"Find the ids of what you mean, then look at one:",
     "zorv select --scene-range 3-19 --time-of-day night\n"
     "zorv shot get shot_01H8N4"},
    {"Change one shot:",
     "zorv shot set-posture shot_01H8N4 --character-id char_jane --posture seated"},
    {"Start a batch and follow it (Ctrl+C only stops following):",
     "zorv batch create --operation shot.render --selection-id sel_01H8N4\n"
     "zorv batch get batch_01H8N4 --watch"},
    {"Download rendered videos into a folder:",
     "zorv export videos --selection-id sel_01H8N4 --out ./renders/"},
    {"Approve shots 50 to 55 from a script:",
     "for id in $(zorv select --shot-range 50-55 --json | jq -r '.data.ids[]'); do\n"
     "  zorv shot approve \"$id\"\n"
     "done"},
    {"Sign in with an API key on a machine without a browser, and check:",
     "zorv login --api-key\n"
     "zorv status"},
    {"List every command and its flags as JSON:", "zorv routes | jq -r '.[].command'"},
};

// One UTF-8 sequence starting at s[i], decoded; i moves past it.
char32_t Decode(std::string_view s, size_t& i) {
  // Reads the lead byte and moves i past it, so i always advances at least one byte, even on a
  // malformed sequence.
  const auto b = static_cast<unsigned char>(s[i++]);
  // The lead byte sets how many continuation bytes follow: 0xF0 and up gives 3, 0xE0 gives 2, 0xC0
  // gives 1. Anything lower, including a stray continuation byte, is taken alone as its own value.
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // Keeps only the payload bits of the lead byte: 3, 4 or 5 of them for 3, 2 or 1 continuation
  // bytes.
  char32_t c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
  // Each continuation byte adds six bits. The bound on i stops a truncated sequence at the end of
  // the string. For example, the bytes E2 80 94 give 0x2, then 0x80, then 0x2014.
  for (; more > 0 && i < s.size(); --more)
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  // Returns the code point that the lead byte and the continuation bytes read so far make up.
  return c;
}

// Maps a decoded code point to a troff named glyph, falling back to \[uXXXX] with at least four
// uppercase hex digits, so é (U+00E9) becomes \[u00E9].
std::string Glyph(char32_t c) {
  switch (c) {
    case U'—':
      return "\\(em";
    case U'–':
      return "\\(en";
    case U'…':
      // The zero-width \& in front keeps the three dots from being read as a control line when
      // they start an output line.
      return "\\&...";
    case U'·':
      return "\\(pc";
    case U'‘':
      return "\\(oq";
    case U'’':
      return "\\(cq";
    case U'“':
      return "\\(lq";
    case U'”':
      return "\\(rq";
    case U'×':
      return "\\(mu";
    case U'→':
      return "\\(->";
    default:
      return fmt::format("\\[u{:04X}]", static_cast<uint32_t>(c));
  }
}

// Quotes text as a single macro argument for .SS. An inner " would end the argument, so it becomes
// \(dq instead.
std::string MacroArg(std::string_view text) {
  std::string out = "\"";
  for (char c : Roff(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A .TP item with the flag in bold, its hyphens made minus signs, an optional italic placeholder
// and the help under it.
std::string FlagItem(std::string_view flag, std::string_view placeholder, std::string_view help) {
  std::string tag = fmt::format("\\fB{}\\fR", Roff(flag, true));
  if (!placeholder.empty()) tag += fmt::format(" \\fI{}\\fR", Roff(placeholder));
  // The break keeps a short flag on a line of its own, like every other.
  return fmt::format(".TP\n{}\n.br\n{}\n", tag, Roff(help));
}

// Sets each line of text separately in code mode, because Roff would turn an embedded \n into a
// .br request. The <= bound emits the last line: for "a\nb", find fails at start 2, end is clamped
// to 3 and "b" is written, then start 4 ends the loop. An empty text gives one empty line.
std::string Example(std::string_view text) {
  std::string out = ".EX\n";
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    out += Roff(text.substr(start, end - start), true) + "\n";
    start = end + 1;
  }
  return out + ".EE\n";
}

// One .TP item per route. The tag is "zorv" and the command, the positional arguments in italic
// angle brackets, and "[flags]" when the route has params. Below it come the summary, then the
// endpoint line, blocked text, note, a nested flag list and the example, each only when present.
std::string Command(const routes::Route& r) {
  std::string out = fmt::format(".TP\n\\fBzorv {}\\fR", Roff(r.Command(), true));
  for (auto arg : r.args) out += fmt::format(" \\fI<{}>\\fR", Roff(arg));
  if (!r.params.empty()) out += " [\\fIflags\\fR]";
  const std::string_view mark = ui::CreditsMark(r.credits);
  // The summary and the credits mark are joined before escaping, with a space only when the mark
  // is non-empty, so both are escaped alike.
  out += "\n" + Roff(fmt::format("{}{}{}", r.summary, mark.empty() ? "" : " ", mark)) + "\n";
  // The endpoint line is written only for routes that have a method; .br puts it on its own line
  // under the summary.
  if (!r.method.empty()) out += ".br\n\\fI" + Roff(ui::EndpointLine(r)) + "\\fR\n";
  if (!r.blocked.empty()) out += ".IP\nNot settled yet: " + Roff(r.blocked) + "\n";
  if (!r.note.empty()) out += ".IP\n" + Roff(r.note) + "\n";
  // The flags go in an .RS/.RE block, so their .TP items indent under the command's own item.
  if (!r.params.empty()) {
    out += ".RS\n";
    for (const auto& p : r.params) {
      out += FlagItem(p.Flag(), ui::Placeholder(p), ui::FlagHelp(p, ui::HelpForm::kPage));
    }
    out += ".RE\n";
  }
  if (!r.example.empty()) out += ".IP\nExample:\n" + Example(r.example);
  return out;
}

// Writes the intro, then one .SS subsection per family in the order NounsByFamily returns. Under
// each family come the verb routes of each of its nouns.
std::string Commands() {
  std::string out =
      ".SH COMMANDS\n"
      "The commands by family, in the order\n"
      ".B zorv help\n"
      "lists them; a noun whose commands span families is listed under the first.\n"
      "Positional arguments are shown in angle brackets.\n"
      "Under each command's summary are the endpoint of ZORV it calls and whether it is free,\n"
      "may spend credits (policy) or spends them.\n";
  for (const auto& [family, nouns] : ui::NounsByFamily(routes::All())) {
    // The heading "Name: Description" is passed through MacroArg, because .SS takes it as a quoted
    // argument.
    out += fmt::format(".SS {}\n", MacroArg(fmt::format("{}: {}", routes::Name(family),
                                                        routes::Description(family))));
    for (auto noun : nouns) {
      for (const auto* r : routes::VerbsFor(noun)) out += Command(*r);
    }
  }
  return out;
}

// Lists the completion model's global flags. A flag found in the route table's global flags gets
// its placeholder and page-form help from that param. A flag without an entry there, such as
// --help, keeps the model's help text and gets no placeholder.
std::string GlobalFlags() {
  std::string out =
      ".SH GLOBAL FLAGS\n"
      "Every command accepts these, before or after its own flags. A command's own flag of the\n"
      "same name (the\n"
      ".B \\-\\-mode\n"
      "of\n"
      ".BR \"batch create\" )\n"
      "takes precedence.\n";
  // The model is built afresh here; nothing is shared with the completion scripts that zorv-gen
  // also writes.
  const CompletionModel m = BuildCompletionModel();
  for (const auto& f : m.globals) {
    // The table's flags read as on a command screen; --help is the completion model's own.
    const routes::GlobalFlag* g = routes::FindGlobalFlag(f.flag);
    out += g == nullptr ? FlagItem(f.flag, "", f.help)
                        : FlagItem(f.flag, ui::Placeholder(g->param),
                                   ui::FlagHelp(g->param, ui::HelpForm::kPage));
  }
  // --version is added by hand, after the model's flags.
  out += FlagItem("--version", "", "Without a command: print the version and stop.");
  return out;
}

// Writes a section heading and one .TP item per entry. When code is set, hyphens in the names are
// escaped as minus signs; the text is always escaped in prose mode.
std::string Entries(std::string_view section, std::span<const Entry> items, bool code) {
  std::string out = fmt::format(".SH {}\n", section);
  for (const auto& e : items) {
    out += fmt::format(".TP\n\\fB{}\\fR\n{}\n", Roff(e.name, code), Roff(e.text));
  }
  return out;
}

// Writes the numbered table from kExitCodes, then an indented list of service error codes grouped
// under the exit status each one yields.
std::string ExitStatus() {
  std::string out = Entries("EXIT STATUS", kExitCodes, false);
  out +=
      ".PP\n"
      "Error codes of ZORV and the exit status each one gives (other codes go by the HTTP\n"
      "status, as above):\n"
      ".RS\n";
  // The exit status of each code comes from the kinds zorv gives its errors, so the page
  // cannot drift from what zorv does.
  std::map<int, std::vector<std::string_view>> byExit;
  // A code with no kind stops the whole generator with status 1, so no page can be produced that
  // leaves a code out.
  for (auto c : kServiceCodes) {
    const auto kind = zorv::command::KindOfCode(c);
    if (!kind) {
      std::fprintf(stderr, "zorv-gen: no exit status for the error code %s\n",
                   std::string(c).c_str());
      std::exit(1);
    }
    // The std::map keeps exit statuses in ascending order. Within one status, codes keep their
    // kServiceCodes order and are joined with ", " into a single item.
    byExit[zorv::command::ExitCode(*kind)].push_back(c);
  }
  for (const auto& [exit, codes] : byExit) {
    out +=
        fmt::format(".TP\n\\fB{}\\fR\n{}\n", exit, Roff(fmt::format("{}", fmt::join(codes, ", "))));
  }
  return out + ".RE\n";
}

// Hand-written troff that is not passed through Roff, so hyphens meant literally are already
// written \- and a leading ellipsis already carries \&.
constexpr std::string_view kHead = R"(.SH NAME
zorv \- direct a ZORV film production from the command line
.SH SYNOPSIS
.B zorv
.I noun
.RI [ verb ]
.RI [ ids ]
.RI [ flags ]
.br
.B zorv
.I noun
.RI [ verb ]
.B \-\-help
.br
.B zorv
.RB { help | routes | version }
.SH DESCRIPTION
.B zorv
directs a movie held by the ZORV film-production service: find shots, change them, upload
references, start batches that spend credits and watch them, export and download files, and
manage projects and credits.
Every command is a noun and a verb, then the ids it acts on, then flags; each one calls a
single endpoint of ZORV.
A few commands have no verb
.RB ( select ,
.BR estimate ,
.BR login ,
\&...).
.PP
Results go to standard output and everything else (help, progress, warnings, errors) to
standard error.
With
.B \-\-json
a command prints exactly what ZORV sent, one line, ready for
.BR jq (1).
The exit status tells a script what kind of failure happened (see
.BR "EXIT STATUS" ).
.PP
Ids look like shot_01H8N4: the prefix names the kind of thing.
Shot and scene numbers are never ids, because they change when shots are inserted or
deleted;
.B zorv select
turns numbers and conditions into ids.
One command does one thing; to change many shots, pass a selection to
.BR "zorv batch create" ,
or loop in the shell.
.PP
Flags are spelled out in full; there are no single-letter flags.
A value follows its flag as the next word or after an equals sign
.RB ( "\-\-limit 5" ", " \-\-limit=5 ).
A flag without a value means true for switches such as
.BR \-\-watch .
List flags take values separated by commas, or the flag given again.
JSON flags take the JSON itself, or
.BI @ path
to read it from a file.
Everything after
.B \-\-
is taken as words, even when it begins with a dash.
.PP
.B zorv help
lists the commands,
.B zorv
.I noun
lists the verbs of a noun, and
.B zorv
.I noun verb
.B \-\-help
shows every flag of a command and an example that runs.
Sign in with
.B zorv login
(or set ZORV_API_KEY);
.B zorv status
shows where you point and whether ZORV answers.
By default zorv talks to a service on this machine, such as
.BR zorv\-sandbox ,
the local stand-in installed beside it; set ZORV_MODE=production for the real one.
)";

}  // namespace

// Builds its result byte by byte. Non-ASCII sequences become Glyph output, and backslashes,
// hyphens in code mode and newlines are rewritten; every other byte is copied unchanged.
std::string Roff(std::string_view text, bool code) {
  std::string out;
  // A line starting with . or ' would be read as a request. The zero-width \& makes the text print
  // as written.
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out = "\\&";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // A byte of 0x80 or more starts a UTF-8 sequence. Decode moves i past the whole sequence,
    // which is why this path skips the ++i below.
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += Glyph(Decode(text, i));
      continue;
    }
    ++i;
    if (c == '\\') {
      // \e prints troff's escape character, so a literal backslash shows instead of starting an
      // escape.
      out += "\\e";
    } else if (c == '-' && code) {
      // Only in code mode: \- prints a minus sign that copies as an ASCII hyphen-minus, so pasted
      // flags work.
      out += "\\-";
    } else if (c == '\n') {
      // troff fills adjacent input lines together, so a newline becomes a forced break. For
      // example, "a\nb" becomes "a\n.br\nb".
      out += "\n.br\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Appending order is section order. The header passes an empty date and puts the version in the
// fourth .TH field.
std::string ManPage() {
  // .nh and the HY register turn hyphenation off, and .ad l sets ragged-right text, so flags and
  // values are never split or stretched.
  std::string out = fmt::format(
      ".\\\" Manual page for zorv. Generated from the route table by zorv-gen; edits are lost.\n"
      ".TH ZORV 1 \"\" \"zorv {}\" \"User Commands\"\n"
      // Flags and values must read as typed, never broken across lines.
      ".nh\n.nr HY 0\n.ad l\n",
      config::kVersion);
  out += kHead;
  out += Commands();
  out += GlobalFlags();
  out += Entries("ENVIRONMENT", kEnvironment, false);
  // The FILES text is fixed, with hyphens pre-escaped, because nothing in the route table
  // describes the credentials file.
  out +=
      ".SH FILES\n"
      ".TP\n"
      ".I ~/.zorv/credentials.json\n"
      "The saved sign-in: an API key, or the tokens of a browser sign-in. It lives in the\n"
      "settings folder, $ZORV_CONFIG_DIR when that is set, and is shared with zorv\\-mcp.\n"
      "zorv writes it through a temporary file renamed into place, readable and writable by\n"
      "you alone (mode 0600), and creates the folder, when it is missing, with mode 0700.\n"
      ".B zorv logout\n"
      "deletes it.\n";
  out += ExitStatus();
  out += ".SH EXAMPLES\n";
  // Each caption becomes a paragraph, and its commands go in an indented .RS block as an .EX
  // example.
  for (const auto& e : kExamples) {
    out += ".PP\n" + Roff(e.name) + "\n.RS\n" + Example(e.text) + ".RE\n";
  }
  out +=
      ".SH SEE ALSO\n"
      ".BR jq (1);\n"
      ".B zorv\\-sandbox \\-\\-help\n"
      "for the flags of the local stand-in service.\n";
  return out;
}

}  // namespace zorv::tools
