// The manual page zorv-sandbox(1): its flags, the lines it prints on start (the API key among
// them), how it signs in, the seeded movie, and the test knobs, marked as being for tests.
#include <fmt/format.h>

#include <span>
#include <string_view>

#include "config/config.h"
#include "man_page.h"

namespace zorv::tools {

namespace {

// One OPTIONS item. The loop in SandboxManPage renders it in the same layout as FlagItem in
// man_page.cc, but escapes the placeholder in code mode as well.
struct Option {
  std::string_view flag;
  std::string_view placeholder;  // empty for a switch
  std::string_view text;
};

// The flags of `zorv-sandbox --help`, in its order.
constexpr Option kOptions[] = {
    {"--api-port", "N", "The port of the API, 9112 by default; 0 lets the system pick a free one."},
    {"--app-port", "N",
     "The port of the web app (the sign-in page), 9111 by default; 0 lets the system pick."},
    {"--host", "127.0.0.1", "The address to listen on. 127.0.0.1 is the only one accepted."},
    {"--api-key", "KEY",
     "The API key to accept. Without it, ZORV_SANDBOX_API_KEY, else a random key made at start."},
    {"--token-ttl", "SECONDS", "How long an access token lives, 3600 seconds by default."},
    {"--link-ttl", "SECONDS", "How long an upload or download link lives, 600 seconds by default."},
    {"--batch-step-ms", "N", "How often a batch moves one step, 1000 milliseconds by default."},
    {"--credits", "N", "The starting credit balance, 12000 by default."},
    {"--quiet", "", "No request log on standard error."},
    {"--auto-approve", "",
     "The sign-in page approves every sign-in at once, without a click: for scripts and tests "
     "that have no one to click."},
    {"--tls-dir", "DIR",
     "Speak HTTPS with a throwaway local CA kept in DIR, made on first use, and print the "
     "SSL_CERT_FILE line that makes zorv trust it."},
    {"--tls-cert", "FILE", "Speak HTTPS with this certificate (PEM); needs --tls-key."},
    {"--tls-key", "FILE", "The certificate's private key (PEM)."},
    {"--keep-alive-seconds", "N",
     "How long an idle connection stays open, 60 seconds by default; at least 1."},
    {"--help", "", "Print the flags and stop."},
};

// A name set as a bold .TP tag, and the paragraph under it.
struct Entry {
  std::string_view name;
  std::string_view text;
};

// The test knobs: fields of the JSON object that POST /sandbox/knobs takes.
constexpr Entry kKnobs[] = {
    {"{\"downloadStatus\": STATUS}", "Every download link answers with that HTTP status."},
    {"{\"uploadStatus\": STATUS}", "Every upload link answers with that HTTP status."},
    {"{\"breakDownloadAfter\": BYTES}", "Downloads send that many bytes, then hang up."},
    {"{\"largeFileBytes\": BYTES}",
     "The size of asset_big, a made-up file streamed by zorv asset download."},
    {"{\"failNext\": {\"status\": 500, \"code\": \"internal\", \"count\": 1}}",
     "The next count API calls fail with that status and error code."},
    {"{\"latencyMs\": MS}", "Every API call waits that long before it answers."},
    {"{\"linkDelayMs\": MS}",
     "Upload and download links wait that long before each chunk (4 KiB in, 64 KiB out)."},
};

// The endpoints of the sandbox itself, beside the service's.
constexpr Entry kEndpoints[] = {
    {"POST /sandbox/knobs", "Sets knobs (a JSON object, below) and answers them all."},
    {"GET /sandbox/knobs", "Shows the knobs."},
    {"POST /sandbox/tokens", "A fresh access token and refresh token, to seed a credentials file."},
    {"POST /sandbox/codes",
     "An authorization code for the code grant (form fields code_challenge and redirect_uri)."},
    {"GET /sandbox/assets",
     "Every asset as stored, with its size, state, media types and SHA-256."},
    {"POST /sandbox/reset", "The seeded movie again, credits included."},
    {"GET /healthz", "Answers ok; needs no key."},
};

// Rendered under an EXIT STATUS heading that SandboxManPage adds, because this file's Entries
// writes no heading.
constexpr Entry kExitCodes[] = {
    {"0", "Stopped by SIGINT or SIGTERM, or --help."},
    {"1", "Could not start, such as a port already in use."},
    {"2", "Usage error: an unknown flag, a missing or bad value, an address other than 127.0.0.1."},
};

// Unlike the Entries in man_page.cc, this writes no heading, so callers put a section heading or a
// paragraph in front. The code flag escapes hyphens in the names only, never in the text.
std::string Entries(std::span<const Entry> items, bool code) {
  std::string out;
  for (const auto& e : items) {
    out += fmt::format(".TP\n\\fB{}\\fR\n{}\n", Roff(e.name, code), Roff(e.text));
  }
  return out;
}

// Hand-written troff that is not passed through Roff. It ends with the OPTIONS heading and its
// intro line, so the flag loop that follows fills that section.
constexpr std::string_view kHead = R"(.SH NAME
zorv\-sandbox \- a local stand-in for the ZORV service, to try zorv against
.SH SYNOPSIS
.B zorv\-sandbox
.RI [ flags ]
.SH DESCRIPTION
.B zorv\-sandbox
answers every command of
.BR zorv (1)
over a small seeded movie held in memory, issues and checks sign-in tokens, and hands out real
upload and download links, so that zorv can be tried, and tested, on one machine.
It listens on 127.0.0.1 only, and serves until SIGINT or SIGTERM; then it stops cleanly and
removes its temporary folder.
Nothing it holds survives it.
.PP
By default it takes the ports zorv's local mode talks to, so after starting it
.B zorv
works with no settings but the API key it prints.
.SH OUTPUT
On start it prints four lines to standard output and flushes them:
.PP
.RS
.EX
zorv\-sandbox listening
api http://127.0.0.1:9112
app http://127.0.0.1:9111
api\-key zsk_3f9c...
.EE
.RE
.PP
The last line is the API key the sandbox accepts; a script waits for the line that begins with
.B api\-key
and then reads the addresses and the key from the four lines.
The key lets anyone on this machine use the sandbox, which holds nothing but made-up data.
Unless
.BR \-\-quiet ,
each request is then logged to standard error as
.IR "[zorv\-sandbox] METHOD /path STATUS" ;
link tokens are never logged.
.SH OPTIONS
A value follows its flag as the next word or after an equals sign.
)";

// Holds the SIGNING IN and THE SEEDED MOVIE sections, both hand-escaped and appended right after
// ENVIRONMENT.
constexpr std::string_view kSignIn = R"(.SH SIGNING IN
Every /v1/ call needs the header x\-api\-key with the key, or Authorization: Bearer with an
access token the sandbox issued and that has not expired; anything else is answered 401.
The sign-in page that
.B zorv login
opens is the web app's /oauth/cli/authorize; Approve sends the browser back with a code,
Decline with access_denied.
The token endpoint POST /oauth/cli/token trades a code or a refresh token for new tokens.
.SH THE SEEDED MOVIE
The same ids on every start: projects proj_01H8N4 (The Long Night) and proj_01H8N5 (empty),
five scenes scene_01H8N4 to scene_01H8N8, sixty shots numbered 1 to 60 from shot_01H8N4
(shot 12, shot_01H8NF, is locked), characters char_jane, char_alex, char_kaito, char_mara and
char_ruth, sets, outfits, the batch batch_01H8N4, the selection sel_01H8N4 and a few assets.
Batches advance when they are looked at.
)";

// Opens the TEST KNOBS section. SandboxManPage follows it directly with the endpoint list and then
// the knob list, so both sit in this section.
constexpr std::string_view kKnobsIntro = R"(.SH TEST KNOBS
For testing zorv, not for use: faults a test provokes end to end, each switched off again by
0 or \-1.
They live in the sandbox's own endpoints, never in what zorv sends, and every /sandbox/
endpoint takes the API key in x\-api\-key only.
)";

// The examples and SEE ALSO. \(rs prints a backslash, so the curl line shows the shell's line
// continuation. Hyphens are written \- so copied commands run.
constexpr std::string_view kTail = R"(.SH EXAMPLES
Start it on free ports and point zorv at it:
.PP
.RS
.EX
zorv\-sandbox \-\-api\-port 0 \-\-app\-port 0 \-\-quiet >sandbox.out &
until grep \-q '^api\-key ' sandbox.out; do sleep 0.05; done
export ZORV_API_URL=$(awk '/^api /{print $2}' sandbox.out)
export ZORV_API_KEY=$(awk '/^api\-key /{print $2}' sandbox.out)
zorv select \-\-scene\-range 1\-2 \-\-time\-of\-day night
.EE
.RE
.PP
Make every download link answer 410 (a test knob):
.PP
.RS
.EX
curl \-s \-X POST \-H "x\-api\-key: $ZORV_API_KEY" \(rs
  "$ZORV_API_URL/sandbox/knobs" \-d '{"downloadStatus":410}'
.EE
.RE
.SH SEE ALSO
.BR zorv (1)
)";

}  // namespace

// Appends the sections in page order: header, kHead with OPTIONS, the flags, ENVIRONMENT, sign-in
// and seeded movie, the knobs with endpoints, EXIT STATUS and kTail. The .TH and hyphenation setup
// match ManPage.
std::string SandboxManPage() {
  std::string out = fmt::format(
      ".\\\" Manual page for zorv-sandbox. Generated by zorv-gen; edits are lost.\n"
      ".TH ZORV\\-SANDBOX 1 \"\" \"zorv {}\" \"User Commands\"\n"
      ".nh\n.nr HY 0\n.ad l\n",
      config::kVersion);
  out += kHead;
  for (const auto& o : kOptions) {
    std::string tag = fmt::format("\\fB{}\\fR", Roff(o.flag, true));
    if (!o.placeholder.empty()) tag += fmt::format(" \\fI{}\\fR", Roff(o.placeholder, true));
    // The break keeps a short flag on a line of its own, like every other.
    out += fmt::format(".TP\n{}\n.br\n{}\n", tag, Roff(o.text));
  }
  // Hand-written, with \-\- spelled out, because this text is not passed through Roff.
  out +=
      ".SH ENVIRONMENT\n"
      ".TP\n"
      ".B ZORV_SANDBOX_API_KEY\n"
      "The API key to accept when \\-\\-api\\-key is not given.\n";
  out += kSignIn;
  out += kKnobsIntro;
  out += Entries(kEndpoints, true);
  // A plain paragraph separates the endpoint items from the knob items that follow under the same
  // heading.
  out += ".PP\nThe knobs, as fields of the object POST /sandbox/knobs takes:\n";
  out += Entries(kKnobs, true);
  // The heading is prefixed here because Entries writes only the items.
  out += ".SH EXIT STATUS\n" + Entries(kExitCodes, false);
  out += kTail;
  return out;
}

}  // namespace zorv::tools
