/*
 * Turns tool outcomes into MCP tool results. Success builds the text a model reads from a copy of
 * the reply with strings cut and link secrets stripped (ShownReply), while the structured content
 * keeps the envelope of the reply as received. WithFiles then appends resource_link blocks and
 * file lists to such a result. ErrorResult classifies an Err by kind and builds a matching
 * message, remedy and fix, with SyntaxText laying out usage refusals and ServiceText the service's
 * refusals. ErrorResult then passes its whole text through Printable and CutLines and each error
 * field through Shown.
 */
#include "mcp/results.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>

#include "base/http.h"
#include "base/json_read.h"
#include "base/json_text.h"
#include "base/syntax_error.h"
#include "command/bind.h"
#include "mcp/bounded.h"
#include "mcp/limits.h"
#include "mcp/words.h"
#include "routes/patterns.h"
#include "shared/auth/provider.h"
#include "transfer/media_type.h"

namespace zorv::mcp {

const Err kErrHeldUp = NewErr("a link held the call up");

namespace {

// An unparseable or non-object body gives an empty object, so the structured content is always an
// object.
json EnvelopeOf(const api::Response& resp) {
  json body = ReadJSON(resp.body);
  if (body.is_discarded() || !body.is_object()) body = json::object();
  return body;
}

// The reply as a model reads it: every service string cut to size and no link's signature;
// nothing when that changes nothing. No more than one document beside the reply's own is held
// at a time: a large reply is costly enough once.
std::optional<api::Response> ShownReply(const api::Response& resp) {
  // Status is copied; body and envelope are filled only if the cut copy differs from the reply.
  api::Response shown{.status = resp.status, .body = {}, .envelope = {}};
  {
    json body = ReadJSON(resp.body);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    const bool stripped = StripLinkSecrets(body);
    // StripLinkSecrets runs on its own line and CutStrings is the left operand, so both always
    // run; a reply that neither changes gives nullopt, and the caller uses the original.
    if (!CutStrings(body) && !stripped) return std::nullopt;
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing
    // during dump.
    shown.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  auto env = api::DecodeEnvelope(shown.body);
  // If the cut body no longer decodes as an envelope, the original reply is used.
  if (!env) return std::nullopt;
  shown.envelope = std::move(*env);
  return shown;
}

std::string FileURI(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

// A value as a fix call gives it: compact JSON, a missing one as "…".
std::string ValueText(const json& v) {
  if (v.is_null()) return "…";
  // The replace handler keeps invalid UTF-8 from throwing, and Cut bounds the text at 200.
  return Cut(v.dump(-1, ' ', false, json::error_handler_t::replace), 200);
}

// One call of a fix: "`shot_get` with `shotId` from the call before".
std::string CallText(const FixCall& c) {
  // The command is split at its first space into the two words ToolFor takes; with no space the
  // second is empty, and when ToolFor gives nothing the raw command is shown.
  const size_t space = c.command.find(' ');
  std::string tool = space == std::string::npos
                         ? ToolFor(c.command, "")
                         : ToolFor(std::string_view(c.command).substr(0, space),
                                   std::string_view(c.command).substr(space + 1));
  if (tool.empty()) tool = c.command;
  std::string out = fmt::format("`{}`", tool);
  bool first = true;
  // Arguments come out in nlohmann::json's key order, which is sorted by key; the first follows
  // with and the rest follow commas.
  for (const auto& [k, v] : c.args.items()) {
    out += first ? " with " : ", ";
    first = false;
    // The argument filled from the previous call's result is named without a value.
    out += k == c.fromBefore ? fmt::format("`{}` from the call before", k)
                             : fmt::format("`{}`: {}", k, ValueText(v));
  }
  return out;
}

// Alternatives are joined by ; or: and the calls within one by , then; for example [[A, B], [C]]
// gives A, then B; or: C.
std::string FixText(const std::vector<std::vector<FixCall>>& fixes) {
  std::string out;
  for (const auto& calls : fixes) {
    if (!out.empty()) out += "; or: ";
    for (size_t i = 0; i < calls.size(); ++i) out += (i > 0 ? ", then " : "") + CallText(calls[i]);
  }
  return out;
}

// A usage error laid out for a model from its data: the argument by name, what was given and
// wanted, and the calls that mend it with the caller's own values. A refusal with no data is
// zorv-mcp's own and already in a model's words.
std::string SyntaxText(const SyntaxError& syn, const routes::Route* r, json& err) {
  using Reason = Refusal::Reason;
  const Refusal& why = syn.refusal;
  // Without a route, the refusal's command names the tool.
  const std::string tool = r != nullptr ? ToolName(*r) : why.command;
  const std::string arg = fmt::format("`{}`", why.argument);
  const std::string given = command::GivenText(why.given);
  const std::string prose = InModelWords(why.prose, r);
  // These start from the error's own texts; each reason case below replaces some of them.
  std::string wrong = syn.wrong, remedy = syn.expected, fix = syn.fix;
  switch (why.reason) {
    case Reason::kNone:
      // kNone keeps the error's wording and only puts a suggestion before the expected text.
      if (!syn.suggest.empty()) {
        remedy = "Did you mean " + syn.suggest + "?" + (remedy.empty() ? "" : " " + remedy);
      }
      break;
    case Reason::kMissing: {
      // An argument listed among the route's positional args is reported as something the tool
      // needs; any other is reported as required.
      const bool positional =
          r != nullptr && std::find(r->args.begin(), r->args.end(), why.argument) != r->args.end();
      wrong = positional ? fmt::format("`{}` needs {}, {}.", tool, arg, why.wanted)
                         : fmt::format("{} is required.", arg);
      remedy = prose;
      break;
    }
    case Reason::kWrongValue:
      wrong = fmt::format("{} takes {}, not {}.", arg, why.wanted, given);
      // A string given where the wanted text starts with a and names an object or a list, other
      // than a list of texts, gets the advice to send the JSON itself rather than a string holding
      // it; every other wrong value keeps the prose.
      remedy = why.given.is_string() && why.wanted.rfind("a", 0) == 0 &&
                       (why.wanted.find("object") != std::string::npos ||
                        why.wanted.find("list") != std::string::npos) &&
                       why.wanted != "a list of texts"
                   ? fmt::format(
                         "Give the JSON itself as the value of {}, not a string that "
                         "holds it.",
                         arg)
                   : prose;
      break;
    case Reason::kNotAllowed:
      wrong = fmt::format("{} doesn't take {}.", arg, given);
      remedy = fmt::format("It takes one of: {}.", fmt::join(why.allowed, ", "));
      if (!syn.suggest.empty()) remedy = fmt::format("Did you mean {}? {}", syn.suggest, remedy);
      break;
    case Reason::kNotAnID:
      wrong = fmt::format("{} takes {}, not {}.", arg, why.wanted, given);
      remedy = fmt::format(
          "ZORV ids look like {}_01H8N4: the prefix says what kind of thing it is.",
          routes::IDPrefix(why.argument).empty() ? "shot" : routes::IDPrefix(why.argument));
      break;
    case Reason::kNumberNotID: {
      // The noun is wanted with its first two and last three characters dropped; for a wanted of a
      // shot id, substr(2, 4) gives shot.
      const std::string noun = why.wanted.substr(2, why.wanted.size() - 5);
      wrong = fmt::format("{} takes {}, not {}.", arg, why.wanted, given);
      remedy = fmt::format(
          "{} numbers change when {}s are inserted or deleted, so they're never ids. Get the id "
          "first:",
          noun == "shot"    ? "Shot"
          : noun == "scene" ? "Scene"
                            : noun,
          noun);
      break;
    }
    case Reason::kRangeNotID: {
      const std::string noun = why.wanted.substr(2, why.wanted.size() - 5);
      wrong = fmt::format("`{}` does one {} at a time, so {} isn't something it takes.", tool, noun,
                          given);
      remedy = fmt::format(
          "`select` turns a range into ids. Then call `{}` for each, or hand the selection to "
          "`batch_create`.",
          tool);
      break;
    }
    case Reason::kMustConfirm:
      wrong = fmt::format("`{}` might cost credits, so it won't run on its own.", tool);
      remedy =
          "Whether it's free depends on your movie: if every shot can be cropped it's free, and "
          "if any shot has to be made again it isn't. Find out first, then call it again with "
          "`confirm`: true.";
      break;
  }
  // For every reason except kNone, the fix is rebuilt from the refusal's fixes, replacing the
  // error's own.
  if (why.reason != Reason::kNone) fix = FixText(why.fixes);
  // The structured error and the text carry the same message, remedy and fix; the text puts each
  // after a blank line, indented two spaces.
  err["message"] = wrong;
  if (!remedy.empty()) err["remedy"] = remedy;
  if (!fix.empty()) err["fix"] = fix;
  if (!why.argument.empty()) err["argument"] = why.argument;
  std::string text = "✗ " + wrong;
  if (!remedy.empty()) text += "\n\n  " + remedy;
  if (!fix.empty()) text += "\n\n  " + fix;
  return text;
}

// The service's refusal: its message and remedy, which may speak the command line's words.
std::string ServiceText(const api::Error& se, const routes::Route* r, json& err) {
  const std::string message = InModelWords(Cut(se.message), r);
  const std::string remedy = InModelWords(Cut(se.remedy), r);
  err["message"] = message;
  if (!remedy.empty()) err["remedy"] = remedy;
  if (!se.code.empty()) err["code"] = se.code;
  if (!se.requestId.empty()) err["requestId"] = se.requestId;
  std::string text = "✗ " + ServiceMessage(message);
  if (!remedy.empty()) text += "\n\n  " + remedy;
  // The request id is added to the text only for statuses of 500 and up; the structured error
  // carries it whenever it is present.
  if (!se.requestId.empty() && se.status >= 500) {
    text += "\n\n  request id: " + Cut(se.requestId, 256);
  }
  return text;
}

}  // namespace

json TextBlock(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

// Only newlines and spaces are trimmed; tabs and carriage returns stay.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.erase(s.begin());
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

json Success(const Asked& asked, const api::Response& resp, std::string before, std::string after) {
  // The cut copy is used for the text when ShownReply changed something, else the reply itself;
  // before and after are added ahead of trimming and CutLines, so they count toward the cut.
  std::string text = [&] {
    const std::optional<api::Response> shown = ShownReply(resp);
    return CutLines(Trimmed(before + Printable(AnswerText(asked, shown ? *shown : resp)) + after));
  }();
  // An empty answer still yields a text block.
  if (text.empty()) text = "Done.";
  // The structured content is the envelope of the original reply, not of the cut copy.
  return WithStructured(
      {{"content", json::array({TextBlock(std::move(text))})}, {"isError", false}},
      EnvelopeOf(resp));
}

// The files a download wrote, as links and in the structured content: also when it stopped
// part-way, so the model knows what is already on disk. Past kShownFiles the rest are counted,
// not listed: a listing of thousands would cost the model more than it tells.
json WithFiles(json result, const transfer::Downloaded& got) {
  // get_ref needs the first content block's text to be a string, as Success and ErrorResult build
  // it; otherwise nlohmann throws.
  std::string& text = result["content"][0]["text"].get_ref<std::string&>();
  // The partial-write note appears only when the download failed after writing at least one file.
  if (got.error && !got.files.empty()) {
    text += fmt::format("\n\n{} file(s) were written before it stopped, in {}.", got.files.size(),
                        Printable(got.folder));
  }
  json files = json::array();
  // Each listed file appears twice: as a path in structuredContent.files, and as a resource_link
  // with a percent-encoded file uri, its file name and the media type from transfer::ContentType.
  for (size_t i = 0; i < got.files.size() && i < kShownFiles; ++i) {
    const std::string& f = got.files[i];
    files.push_back(f);
    result["content"].push_back({{"type", "resource_link"},
                                 {"uri", FileURI(f)},
                                 {"name", std::filesystem::path(f).filename().string()},
                                 {"mimeType", transfer::ContentType(f)}});
  }
  // The text already gave the count and the folder.
  if (got.files.size() > kShownFiles) {
    // With N files past kShownFiles, moreFiles is N minus kShownFiles, and files lists only the
    // first kShownFiles.
    result["structuredContent"]["moreFiles"] = got.files.size() - kShownFiles;
  }
  result["structuredContent"]["files"] = std::move(files);
  return result;
}

std::string Printable(std::string_view text) {
  // Text from the service may hold terminal controls, and a client may show it on a terminal:
  // they are shown as visible escapes, as zorv shows them, and no link keeps its query.
  return Shown(text, std::string::npos);
}

std::string_view KindName(command::Kind kind) {
  using command::Kind;
  switch (kind) {
    case Kind::kRefused:
      return "refused";
    case Kind::kUsage:
      return "usage";
    case Kind::kSignIn:
      return "sign_in";
    case Kind::kPermission:
      return "not_permitted";
    case Kind::kCredits:
      return "credits";
    case Kind::kLocked:
      return "locked";
    case Kind::kUnsupported:
      return "not_supported";
    case Kind::kUnreachable:
      return "unreachable";
    case Kind::kRateLimited:
      return "rate_limited";
    case Kind::kCancelled:
      return "cancelled";
    case Kind::kInternal:
      break;
  }
  // kInternal, and any value outside the listed cases, is named internal.
  return "internal";
}

json ErrorResult(const Err& e, const routes::Route* r) {
  const command::Kind kind = command::KindOf(e, command::Reader::kModel);
  // The kind is the one read for a model, and the exit code is the one that kind maps to.
  json err = {{"kind", std::string(KindName(kind))}, {"exitCode", command::ExitCode(kind)}};
  // Both size limits, of the raw reply and of the parsed document, share one remedy.
  const bool tooLarge = Is(e, http::kErrReplyTooLarge) || Is(e, api::kErrDocumentTooLarge);
  std::string text;
  // The checks run in order and the first match wins, so a sign-in failure is handled before any
  // syntax or service error.
  if (Is(e, shared::auth::kErrNotAuthenticated)) {
    err["message"] = "You're not signed in to ZORV.";
    err["remedy"] = "Run `zorv-mcp login` in a terminal, or set ZORV_API_KEY.";
    text =
        "✗ You're not signed in to ZORV.\n\n  Run `zorv-mcp login` in a terminal, or set "
        "ZORV_API_KEY. The next call picks the sign-in up; no restart needed.";
  } else if (const auto* syn = As<SyntaxError>(e)) {
    text = SyntaxText(*syn, r, err);
  } else if (const auto* se = As<api::Error>(e)) {
    text = ServiceText(*se, r, err);
    // For a lock, the ask-first sentence is appended to the service's remedy, or becomes the
    // remedy when there was none.
    if (kind == command::Kind::kLocked) {
      // Someone set the lock on purpose; lifting it is theirs to agree to, not a model's fix.
      constexpr std::string_view kAsk = "Ask the user before lifting a lock with lock_delete.";
      err["remedy"] = err.contains("remedy")
                          ? err["remedy"].get<std::string>() + " " + std::string(kAsk)
                          : std::string(kAsk);
      text += "\n\n  " + std::string(kAsk);
    }
  } else if (Is(e, kErrHeldUp) || Is(e, api::kErrNoRoom) || tooLarge) {
    // The held-up case keeps the error's own message; the others say which limit stopped the read,
    // in MiB.
    err["message"] =
        Is(e, http::kErrReplyTooLarge)
            ? fmt::format(
                  "ZORV's reply was larger than {} MiB, more than a model can use, so "
                  "zorv-mcp left it unread.",
                  kMaxReplyBytes >> 20)
        : Is(e, api::kErrDocumentTooLarge)
            ? fmt::format(
                  "ZORV's reply held too many values to read within the {} MiB a call "
                  "may use, so zorv-mcp left it unread.",
                  kMaxDocumentBytes >> 20)
        : Is(e, api::kErrNoRoom)
            ? "zorv-mcp is already holding as much as it allows for the calls now running, so "
              "it left ZORV's reply unread."
            : e.Message();
    // Held-up calls are told to retry, size failures to ask for less, and a full allowance to
    // wait.
    err["remedy"] = Is(e, kErrHeldUp) ? "Try the call again; if it keeps happening, ZORV or the "
                                        "host of its links is struggling."
                    : tooLarge        ? "Ask for less at once: a smaller limit, fewer ids or "
                                        "narrower filters, and page through the rest."
                                      : "Try again once the calls now running have ended.";
    text = fmt::format("✗ {}\n\n  {}", err["message"].get<std::string>(),
                       err["remedy"].get<std::string>());
  } else if (Is(e, api::kErrUnreachable)) {
    err["message"] = e.Message();
    err["remedy"] = "Check the connection, or the ZORV_API_URL that zorv-mcp runs with.";
    text = fmt::format("✗ {}\n\n  {}", e.Message(), err["remedy"].get<std::string>());
  } else if (Is(e, kErrCancelled)) {
    err["message"] = "Stopped.";
    text = "✗ Stopped.";
  } else if (Is(e, api::kErrDownload)) {
    err["message"] = e.Message();
    err["remedy"] =
        "ZORV answered fine: it's the download link that didn't. The link may have expired: "
        "call the tool again to get a fresh one.";
    text = fmt::format("✗ {}\n\n  {}", e.Message(), err["remedy"].get<std::string>());
  } else {
    // Any other failure is reported by its message alone, with no remedy.
    err["message"] = e.Message();
    text = "✗ " + e.Message();
  }
  // The whole text is made printable, trimmed and cut to lines after assembly, so service text
  // embedded above is bounded too.
  text = CutLines(Trimmed(Printable(text)));
  // Text fields pass through Shown with its default bound; codes and request ids are bounded at
  // 256.
  for (auto* key : {"message", "remedy", "fix"}) {
    if (err.contains(key)) err[key] = Shown(err[key].get<std::string>());
  }
  for (auto* key : {"code", "requestId"}) {
    if (err.contains(key)) err[key] = Shown(err[key].get<std::string>(), 256);
  }
  return {{"content", json::array({TextBlock(text)})},
          {"structuredContent", {{"error", err}}},
          {"isError", true}};
}

}  // namespace zorv::mcp
