#include "mcp/calls.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "api/client.h"
#include "base/http.h"
#include "base/json_read.h"
#include "base/json_text.h"
#include "base/reporter.h"
#include "base/syntax_error.h"
#include "command/batch.h"
#include "command/bind.h"
#include "command/bind_args.h"
#include "command/execute.h"
#include "command/kind.h"
#include "mcp/answer.h"
#include "mcp/arguments.h"
#include "mcp/backend.h"
#include "mcp/bounded.h"
#include "mcp/route_traits.h"
#include "mcp/words.h"
#include "routes/patterns.h"
#include "transfer/download.h"
#include "transfer/media_type.h"
#include "transfer/upload.h"

namespace zorv::mcp {

namespace {

namespace auth = shared::auth;

constexpr int64_t kDefaultWaitSeconds = 45;
constexpr int64_t kMaxWaitSeconds = 3600;
// A batch's state is one word; anything longer is cut well before the general limit.
constexpr size_t kStateCap = 64;

using Clock = std::chrono::steady_clock;

// A call given up because a link held it: stalled, or still busy at the call's limit.
const Err kErrHeldUp = NewErr("a link held the call up");

json textBlock(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

std::string trimmed(std::string s) {
  while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.erase(s.begin());
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

json envelopeOf(const api::Response& resp) {
  json body = ReadJSON(resp.body);
  if (body.is_discarded() || !body.is_object()) body = json::object();
  return body;
}

// The reply as a model reads it: every service string cut to size and no link's signature;
// nothing when that changes nothing. No more than one document beside the reply's own is held
// at a time: a large reply is costly enough once.
std::optional<api::Response> shownReply(const api::Response& resp) {
  api::Response shown{.status = resp.status, .body = {}, .envelope = {}};
  {
    json body = ReadJSON(resp.body);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    const bool stripped = StripLinkSecrets(body);
    if (!CutStrings(body) && !stripped) return std::nullopt;
    shown.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  auto env = api::DecodeEnvelope(shown.body);
  if (!env) return std::nullopt;
  shown.envelope = std::move(*env);
  return shown;
}

json success(const Asked& asked, const api::Response& resp, std::string before = "",
             std::string after = "") {
  std::string text = [&] {
    const std::optional<api::Response> shown = shownReply(resp);
    return CutLines(trimmed(before + Printable(AnswerText(asked, shown ? *shown : resp)) + after));
  }();
  if (text.empty()) text = "Done.";
  return WithStructured(
      {{"content", json::array({textBlock(std::move(text))})}, {"isError", false}},
      envelopeOf(resp));
}

std::string fileURI(const std::string& path) {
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

// The files a download wrote, as links and in the structured content: also when it stopped
// part-way, so the model knows what is already on disk. Past kShownFiles the rest are counted,
// not listed: a listing of thousands would cost the model more than it tells.
json withFiles(json result, const transfer::Downloaded& got) {
  std::string& text = result["content"][0]["text"].get_ref<std::string&>();
  if (got.error && !got.files.empty()) {
    text += fmt::format("\n\n{} file(s) were written before it stopped, in {}.", got.files.size(),
                        Printable(got.folder));
  }
  json files = json::array();
  for (size_t i = 0; i < got.files.size() && i < kShownFiles; ++i) {
    const std::string& f = got.files[i];
    files.push_back(f);
    result["content"].push_back({{"type", "resource_link"},
                                 {"uri", fileURI(f)},
                                 {"name", std::filesystem::path(f).filename().string()},
                                 {"mimeType", transfer::ContentType(f)}});
  }
  if (got.files.size() > kShownFiles) {
    const size_t more = got.files.size() - kShownFiles;
    text += fmt::format("\n\n… and {} more file(s) in {}.", more, Printable(got.folder));
    result["structuredContent"]["moreFiles"] = more;
  }
  result["structuredContent"]["files"] = std::move(files);
  return result;
}

// "30 s", "10 minutes", "1500 ms".
std::string duration(std::chrono::milliseconds d) {
  const int64_t ms = d.count();
  if (ms % 60000 == 0) return fmt::format("{} minute{}", ms / 60000, ms == 60000 ? "" : "s");
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{} ms", ms);
}

// A list tool called without a limit gets one page, not every row ZORV holds.
json withDefaultPage(const routes::Route& r, const json& args) {
  if (!PagesRows(r) || !(args.is_object() || args.is_null())) return args;
  json out = args.is_null() ? json::object() : args;
  if (auto it = out.find("limit"); it == out.end() || it->is_null()) out["limit"] = kDefaultPage;
  return out;
}

// A value as a fix call gives it: compact JSON, a missing one as "…".
std::string ValueText(const json& v) {
  if (v.is_null()) return "…";
  return Cut(v.dump(-1, ' ', false, json::error_handler_t::replace), 200);
}

// One call of a fix: "`shot_get` with `shotId` from the call before".
std::string CallText(const FixCall& c) {
  const size_t space = c.command.find(' ');
  std::string tool = space == std::string::npos
                         ? ToolFor(c.command, "")
                         : ToolFor(std::string_view(c.command).substr(0, space),
                                   std::string_view(c.command).substr(space + 1));
  if (tool.empty()) tool = c.command;
  std::string out = fmt::format("`{}`", tool);
  bool first = true;
  for (const auto& [k, v] : c.args.items()) {
    out += first ? " with " : ", ";
    first = false;
    out += k == c.fromBefore ? fmt::format("`{}` from the call before", k)
                             : fmt::format("`{}`: {}", k, ValueText(v));
  }
  return out;
}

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
std::string syntaxText(const SyntaxError& syn, const routes::Route* r, json& err) {
  using Reason = Refusal::Reason;
  const Refusal& why = syn.refusal;
  const std::string tool = r != nullptr ? ToolName(*r) : why.command;
  const std::string arg = fmt::format("`{}`", why.argument);
  const std::string given = command::GivenText(why.given);
  const std::string prose = InModelWords(why.prose, r);
  std::string wrong = syn.wrong, remedy = syn.expected, fix = syn.fix;
  switch (why.reason) {
    case Reason::kNone:
      if (!syn.suggest.empty()) {
        remedy = "Did you mean " + syn.suggest + "?" + (remedy.empty() ? "" : " " + remedy);
      }
      break;
    case Reason::kMissing: {
      const bool positional =
          r != nullptr && std::find(r->args.begin(), r->args.end(), why.argument) != r->args.end();
      wrong = positional ? fmt::format("`{}` needs {}, {}.", tool, arg, why.wanted)
                         : fmt::format("{} is required.", arg);
      remedy = prose;
      break;
    }
    case Reason::kWrongValue:
      wrong = fmt::format("{} takes {}, not {}.", arg, why.wanted, given);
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
  if (why.reason != Reason::kNone) fix = FixText(why.fixes);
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
std::string serviceText(const api::Error& se, const routes::Route* r, json& err) {
  const std::string message = InModelWords(Cut(se.message), r);
  const std::string remedy = InModelWords(Cut(se.remedy), r);
  err["message"] = message;
  if (!remedy.empty()) err["remedy"] = remedy;
  if (!se.code.empty()) err["code"] = se.code;
  if (!se.requestId.empty()) err["requestId"] = se.requestId;
  std::string text = "✗ " + ServiceMessage(message);
  if (!remedy.empty()) text += "\n\n  " + remedy;
  if (!se.requestId.empty() && se.status >= 500) {
    text += "\n\n  request id: " + Cut(se.requestId, 256);
  }
  return text;
}

json intArg(const json& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() ? json(nullptr) : *it;
}

}  // namespace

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
  return "internal";
}

json ErrorResult(const Err& e, const routes::Route* r) {
  // A sign-in made for another ZORV is the command line's internal error, but for a model it is
  // a sign-in matter with a setting to change; so is a reply left unread for want of memory a
  // matter of calling again later.
  const command::Kind kind = Is(e, auth::kErrOtherBackend) ? command::Kind::kSignIn
                             : Is(e, api::kErrNoRoom)      ? command::Kind::kRateLimited
                                                           : command::KindOf(e);
  json err = {{"kind", std::string(KindName(kind))}, {"exitCode", command::ExitCode(kind)}};
  const bool tooLarge = Is(e, http::kErrReplyTooLarge) || Is(e, api::kErrDocumentTooLarge);
  std::string text;
  if (Is(e, auth::kErrNotAuthenticated)) {
    err["message"] = "You're not signed in to ZORV.";
    err["remedy"] = "Run `zorv-mcp login` in a terminal, or set ZORV_API_KEY.";
    text =
        "✗ You're not signed in to ZORV.\n\n  Run `zorv-mcp login` in a terminal, or set "
        "ZORV_API_KEY. The next call picks the sign-in up; no restart needed.";
  } else if (const auto* syn = As<SyntaxError>(e)) {
    text = syntaxText(*syn, r, err);
  } else if (const auto* se = As<api::Error>(e)) {
    text = serviceText(*se, r, err);
  } else if (Is(e, kErrHeldUp) || Is(e, api::kErrNoRoom) || tooLarge) {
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
    err["message"] = e.Message();
    text = "✗ " + e.Message();
  }
  text = CutLines(trimmed(Printable(text)));
  for (auto* key : {"message", "remedy", "fix"}) {
    if (err.contains(key)) err[key] = Shown(err[key].get<std::string>());
  }
  for (auto* key : {"code", "requestId"}) {
    if (err.contains(key)) err[key] = Shown(err[key].get<std::string>(), 256);
  }
  return {{"content", json::array({textBlock(text)})},
          {"structuredContent", {{"error", err}}},
          {"isError", true}};
}

bool Budget::Take(int64_t n) {
  std::lock_guard lock(mu_);
  if (n < 0 || n > size_ - used_) return false;
  used_ += n;
  return true;
}

void Budget::Give(int64_t n) {
  std::lock_guard lock(mu_);
  used_ -= std::min(n, used_);
}

// What one call may spend: time up to its deadline, a floor under every link it uses, and the
// room its replies take out of the shared budget (given back when it ends).
struct Caller::Allowance {
  std::chrono::milliseconds limit;
  Clock::time_point deadline;
  std::chrono::seconds window;
  int64_t read = 0;   // bytes of replies read
  int64_t taken = 0;  // what they are counted as, taken from the shared budget

  // The error of a request that `link` (as a model reads it: "ZORV", "The upload link", ...)
  // held up past the floor or the deadline; any other error as it is.
  Err heldUp(const Err& e, const std::string& link) const {
    if (!e || Is(e, kErrCancelled)) return e;
    // The transport ends a request at the deadline, a moment after it by its own clock.
    const bool late = Clock::now() + std::chrono::milliseconds(50) >= deadline;
    if (!late && !Is(e, http::kErrTimedOut)) return e;
    const std::string why =
        late ? fmt::format("{} was still busy when the call reached its limit of {}", link,
                           duration(limit))
             : fmt::format("{} stalled: less than 1 KiB moved in {}", link, duration(window));
    return WrapAll({kErrHeldUp, api::kErrUnreachable, e}, why + ", so zorv-mcp gave the call up.");
  }
};

Caller::Caller(config::Config cfg, Fences fences, Catalogue catalogue)
    : cfg_(std::move(cfg)), fences_(std::move(fences)), catalogue_(std::move(catalogue)) {}

api::Client Caller::client(Allowance& a, std::shared_ptr<auth::Provider> p) {
  api::Client c = api::New(cfg_, std::move(p));
  c.transport.deadline = a.deadline;
  c.transport.stallLimit = a.window;
  c.transport.stallBytes = kStallBytes;
  c.maxReplyBytes = kMaxReplyBytes;
  c.maxDocumentBytes = kMaxDocumentBytes;
  c.take = [this, &a](size_t n) {
    const int64_t read = a.read + static_cast<int64_t>(n);
    const int64_t want = std::min(read * kReplyCost, kCallMost);
    if (!memory_.Take(want - a.taken)) return false;
    a.read = read;
    a.taken = want;
    return true;
  };
  return c;
}

Result<std::shared_ptr<auth::Provider>> Caller::provider() {
  if (!cfg_.envApiKey.empty()) return auth::Resolve(cfg_);
  // Read afresh on every call: a sign-in made in another terminal counts at once. The same
  // stored sign-in keeps its one provider, so its renewals stay serialised under its lock.
  auto stored = auth::ReadCredentials(cfg_);
  std::lock_guard lock(mu_);
  if (stored && cached_ && *stored == cachedFrom_) return cached_;
  auto p = auth::Resolve(cfg_);
  if (!p) {
    cached_.reset();
    return OtherBackend(p.error(), cfg_);
  }
  if (stored) {
    cached_ = *p;
    cachedFrom_ = *stored;
  }
  return p;
}

json Caller::Call(Context& ctx, const Tool& t, const json& args, const ProgressFn& progress,
                  const Context* patience) {
  const std::chrono::milliseconds limit = cfg_.testCallLimit.value_or(kCallLimit);
  // A link gets a third of the call's time to show it moves, and never more than kStallWindow:
  // 30 s of the usual ten minutes.
  const auto window =
      std::clamp<std::chrono::seconds>(std::chrono::duration_cast<std::chrono::seconds>(limit / 3),
                                       std::chrono::seconds(1), kStallWindow);
  Allowance a{.limit = limit, .deadline = Clock::now() + limit, .window = window};
  json result;
  if (t.route != nullptr) {
    result = callRoute(ctx, a, *t.route, args);
  } else if (t.name == kWaitTool) {
    result = waitBatch(ctx, a, args, progress, patience);
  } else {
    result = search(args);
  }
  memory_.Give(a.taken);
  return result;
}

json Caller::search(const json& args) const {
  if (!args.is_object()) {
    return ErrorResult(NewSyntaxError("The arguments of search_tools must be an object."));
  }
  json found = catalogue_.Search(args);
  std::string text;
  if (found.contains("tool")) {
    text = found["tool"].dump(2, ' ', false, json::error_handler_t::replace);
  } else {
    text = fmt::format("{} tool(s) match.\n", found["total"].get<size_t>());
    for (const auto& e : found["tools"]) {
      text += fmt::format("\n{}  ({})  {}", e["name"].get<std::string>(),
                          e["toolset"].get<std::string>(), e["summary"].get<std::string>());
      if (e.contains("unavailable")) {
        text += "\n    not listed: " + e["unavailable"].get<std::string>();
      }
      if (e.contains("inputSchema")) text += "\n    arguments: " + e["inputSchema"].dump();
    }
    if (found.contains("more")) text += "\n\n" + found["more"].get<std::string>();
  }
  return {{"content", json::array({textBlock(std::move(text))})},
          {"structuredContent", std::move(found)},
          {"isError", false}};
}

json Caller::callRoute(Context& ctx, Allowance& a, const routes::Route& r, const json& given) {
  const json args = withDefaultPage(r, given);
  const Asked asked{.route = r, .args = args};
  auto b = BindArguments(r, args, fences_, catalogue_.selection().maxCredits);
  if (!b) return ErrorResult(b.error(), &r);
  // Unattended, a link that goes quiet or trickles must not hold the call for the whole
  // transfer limit: the call's own deadline and floor hold for every request and file.
  const command::Runner how{
      .connect = [&]() -> Result<api::Client> {
        auto p = provider();
        if (!p) return p.error();
        return client(a, *p);
      },
      // Opened again, beneath the root: only the descriptor opened here is read and sent.
      .openUpload = [this](const std::string& path) { return fences_.OpenUpload(path); },
      // The folder is made and opened beneath the download root only once there is something
      // to write, and every file is written through that descriptor.
      .destination =
          [this](const std::string& folder) {
            return transfer::Destination{
                .open = [this, folder] { return fences_.OpenDownloadFolder(folder); }};
          },
      .download = WritesFiles(r)};
  auto ran = command::Execute(ctx, Silent(), *b, cfg_, how);
  if (!ran) {
    const Err& e = ran.error();
    const bool link = ReadsLocalFile(r) && Is(e, transfer::kErrUploadLink);
    return ErrorResult(a.heldUp(e, link ? "The upload link" : "ZORV"), &r);
  }
  if (!ran->files) return success(asked, ran->reply);
  transfer::Downloaded& got = *ran->files;
  if (got.error && !got.stoppedAt.empty()) {
    got.error = a.heldUp(got.error, "The download link of " + Printable(got.stoppedAt));
  }
  json result =
      got.error ? ErrorResult(got.error, &r)
      : got.listed
          ? success(asked, ran->reply,
                    fmt::format("{} file(s) → {}\n", got.files.size(), Printable(got.folder)))
          : success(asked, ran->reply, "Nothing to download — ZORV has no files for that yet.\n");
  return withFiles(std::move(result), got);
}

json Caller::waitBatch(Context& ctx, Allowance& a, const json& args, const ProgressFn& progress,
                       const Context* patience) {
  if (!args.is_object()) {
    return ErrorResult(NewSyntaxError("The arguments of batch_wait must be an object."));
  }
  const routes::Route* get = routes::Lookup("batch", "get");
  for (const auto& [k, v] : args.items()) {
    if (k != "batchId" && k != "seconds") {
      return ErrorResult(NewSyntaxError(fmt::format("batch_wait doesn't take {}.", k),
                                        "It takes: batchId, seconds."));
    }
  }
  auto idIt = args.find("batchId");
  if (idIt == args.end() || !idIt->is_string()) {
    return ErrorResult(NewSyntaxError("batch_wait needs a batchId.",
                                      "Give the batch id that batch_create handed back, "
                                      "like batch_01H8N4."));
  }
  const std::string id = idIt->get<std::string>();
  if (auto checked = command::Bind(*get, {{"batchId", id}}); !checked) {
    return ErrorResult(checked.error(), get);
  }
  const Asked asked{.route = *get, .args = args};
  int64_t seconds = kDefaultWaitSeconds;
  if (json s = intArg(args, "seconds"); !s.is_null()) {
    if (!s.is_number_integer() || s.get<int64_t>() < 1 || s.get<int64_t>() > kMaxWaitSeconds) {
      return ErrorResult(
          NewSyntaxError(fmt::format("seconds takes a whole number from 1 to {}.", kMaxWaitSeconds),
                         "How long to wait at most before the batch's current state comes back."));
    }
    seconds = s.get<int64_t>();
  }
  auto p = provider();
  if (!p) return ErrorResult(p.error());
  // Waiting is the call's work: the limit counts from the end of the wait it was asked for.
  a.deadline += std::chrono::seconds(seconds);
  const api::Client service = client(a, *p);

  const auto started = Clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  for (int64_t polls = 1;; ++polls) {
    // The last poll's reply is gone: its room goes back before the next one is read.
    memory_.Give(std::exchange(a.taken, 0));
    a.read = 0;
    auto resp = command::Poll(ctx, service, id);
    if (!resp) return ErrorResult(a.heldUp(resp.error(), "ZORV"));
    command::BatchView v;
    if (Err e = command::ReadBatch(*resp, v)) return ErrorResult(e);
    if (progress) {
      progress(polls, fmt::format("{}: {} of {} done, {} failed", Shown(v.state, kStateCap),
                                  v.succeeded + v.failed, v.total, v.failed));
    }
    if (command::IsTerminal(v.state)) {
      std::string after;
      if (v.failed > 0) {
        after = fmt::format(
            "\n{} didn't make it. To run just those again: batch_retry with batchId: \"{}\" "
            "and only: \"failed\".",
            v.failed, id);
      }
      return success(asked, *resp, "", after);
    }
    const auto wait = command::PollInterval(Clock::now() - started);
    // The answer's own last line names the call that waits on.
    if (patience != nullptr && patience->Done()) {
      return success(asked, *resp,
                     fmt::format("Still {}: zorv-mcp is closing.\n", Shown(v.state, kStateCap)));
    }
    if (Clock::now() + wait > deadline) {
      return success(asked, *resp,
                     fmt::format("Still {} after {} s.\n", Shown(v.state, kStateCap), seconds));
    }
    // The wait is cut short when the server starts closing, to report where the batch is.
    for (const auto end = Clock::now() + wait; Clock::now() < end;) {
      if (patience != nullptr && patience->Done()) break;
      if (ctx.WaitFor(std::min<Clock::duration>(end - Clock::now(), kWaitSlice))) {
        return ErrorResult(ctx.Error());
      }
    }
    if (ctx.Done()) return ErrorResult(ctx.Error());
  }
}

}  // namespace zorv::mcp
