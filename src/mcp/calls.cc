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
#include "mcp/approval.h"
#include "mcp/arguments.h"
#include "mcp/backend.h"
#include "mcp/bounded.h"
#include "mcp/route_traits.h"
#include "mcp/words.h"
#include "routes/patterns.h"
#include "shared/log/log.h"
#include "transfer/download.h"
#include "transfer/media_type.h"
#include "transfer/upload.h"

namespace zorv::mcp {

namespace {

namespace auth = shared::auth;

using Clock = std::chrono::steady_clock;

// "30 s", "10 minutes", "1500 ms".
std::string Duration(std::chrono::milliseconds d) {
  const int64_t ms = d.count();
  if (ms % 60000 == 0) return fmt::format("{} minute{}", ms / 60000, ms == 60000 ? "" : "s");
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{} ms", ms);
}

// A list tool called without a limit gets one page, not every row ZORV holds.
json WithDefaultPage(const routes::Route& r, const json& args) {
  if (!PagesRows(r) || !(args.is_object() || args.is_null())) return args;
  json out = args.is_null() ? json::object() : args;
  if (auto it = out.find("limit"); it == out.end() || it->is_null()) out["limit"] = kDefaultPage;
  return out;
}

}  // namespace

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

Err Caller::Allowance::HeldUp(const Err& e, const std::string& link) const {
  if (!e || Is(e, kErrCancelled)) return e;
  // The transport ends a request at the deadline, a moment after it by its own clock.
  const bool late = Clock::now() + std::chrono::milliseconds(50) >= deadline;
  if (!late && !Is(e, http::kErrTimedOut)) return e;
  const std::string why =
      late ? fmt::format("{} was still busy when the call reached its limit of {}", link,
                         Duration(limit))
           : fmt::format("{} stalled: less than 1 KiB moved in {}", link, Duration(window));
  return WrapAll({kErrHeldUp, api::kErrUnreachable, e}, why + ", so zorv-mcp gave the call up.");
}

Caller::Caller(config::Config cfg, Fences fences, Catalogue catalogue)
    : cfg_(std::move(cfg)),
      fences_(std::make_shared<const Fences>(std::move(fences))),
      catalogue_(std::move(catalogue)),
      current_(&catalogue_) {
  used_.push_back(fences_);
}

const Catalogue& Caller::ToolsFor(bool uploads) const {
  if (!uploads || catalogue_.Chosen().uploads) return catalogue_;
  std::call_once(uploadingOnce_, [this] {
    Selection sel = catalogue_.Chosen();
    sel.uploads = true;
    // The same selection with one more thing allowed: it builds as the first one did.
    if (auto c = Catalogue::Build(sel)) uploading_ = std::make_unique<Catalogue>(std::move(*c));
  });
  return uploading_ ? *uploading_ : catalogue_;
}

std::shared_ptr<const Fences> Caller::FencesNow() const {
  std::lock_guard lock(fencesMu_);
  return fences_;
}

bool Caller::SetFences(Fences fences) {
  auto next = std::make_shared<const Fences>(std::move(fences));
  const Catalogue* tools = &ToolsFor(!next->uploadRoot.empty());
  NoteFences(next);
  {
    std::lock_guard lock(fencesMu_);
    fences_ = std::move(next);
  }
  const Catalogue* before = current_.exchange(tools);
  return before->Listed().size() != tools->Listed().size();
}

std::vector<std::shared_ptr<const Fences>> Caller::FencesUsed() const {
  std::lock_guard lock(fencesMu_);
  return used_;
}

void Caller::NoteFences(std::shared_ptr<const Fences> fences) {
  // A few are kept: the files of a root given up long ago are no longer read back.
  constexpr size_t kKept = 16;
  std::lock_guard lock(fencesMu_);
  std::erase_if(used_,
                [&fences](const auto& f) { return f->downloadRoot == fences->downloadRoot; });
  used_.insert(used_.begin(), std::move(fences));
  if (used_.size() > kKept) used_.resize(kKept);
}

api::Client Caller::ClientFor(Allowance& a, std::shared_ptr<auth::Provider> p) {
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

Result<std::shared_ptr<auth::Provider>> Caller::Provider() {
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
                  const Context* patience, ClientAsk* ask) {
  auto fences = FencesNow();
  // Stateless, the client's roots come with each call that touches files: asked for when
  // missing, the call ends asking and comes back with them.
  auto* stateless = dynamic_cast<StatelessAsk*>(ask);
  if (stateless != nullptr && t.route != nullptr && roots_.Wanted() && stateless->Caps().roots &&
      (ReadsLocalFile(*t.route) || WritesFiles(*t.route))) {
    const std::string key = QuestionKey("roots", json::object());
    const Answer a = stateless->Ask(key, kListRoots, json::object(), ctx,
                                    Clock::now() + cfg_.testCallLimit.value_or(kCallLimit));
    // The call ends asking; what it answers meanwhile is replaced by the question.
    if (a.status == Answer::Status::kPending) return ErrorResult(NewErr("asked for roots"));
    if (a.status == Answer::Status::kAnswered) {
      // Should the call ask something more (an approval), the roots are asked with it.
      stateless->Repeat(key, kListRoots, json::object());
      std::vector<std::string> skipped;
      auto given = roots_.FencesFrom(a.result, skipped);
      for (const auto& why : skipped) shared::log::Warn("{}", why);
      if (given) {
        fences = std::make_shared<const Fences>(std::move(*given));
        NoteFences(fences);
      }
    }
  }
  return CallFenced(ctx, t, args, progress, patience, ask, std::move(fences));
}

json Caller::CallFenced(Context& ctx, const Tool& t, const json& args, const ProgressFn& progress,
                        const Context* patience, ClientAsk* ask,
                        std::shared_ptr<const Fences> fences) {
  const std::chrono::milliseconds limit = cfg_.testCallLimit.value_or(kCallLimit);
  // A link gets a third of the call's time to show it moves, and never more than kStallWindow:
  // 30 s of the usual ten minutes.
  const auto window =
      std::clamp<std::chrono::seconds>(std::chrono::duration_cast<std::chrono::seconds>(limit / 3),
                                       std::chrono::seconds(1), kStallWindow);
  Allowance a{.limit = limit, .deadline = Clock::now() + limit, .window = window};
  json result;
  if (t.route != nullptr) {
    result = CallRoute(ctx, a, *t.route, args, ask, fences);
  } else if (t.name == kWaitTool) {
    result = WaitBatch(ctx, a, args, progress, patience);
  } else {
    result = Search(args);
  }
  memory_.Give(a.taken);
  return result;
}

json Caller::Search(const json& args) const {
  auto found = Tools().Search(args);
  if (!found) return ErrorResult(found.error());
  return {{"content", json::array({TextBlock(std::move(found->text))})},
          {"structuredContent", std::move(found->data)},
          {"isError", false}};
}

json Caller::CallRoute(Context& ctx, Allowance& a, const routes::Route& r, const json& given,
                       ClientAsk* ask, const std::shared_ptr<const Fences>& fences) {
  const json args = WithDefaultPage(r, given);
  const Asked asked{.route = r, .args = args};
  auto b = BindArguments(r, args, *fences, Tools().Chosen().maxCredits);
  if (!b) return ErrorResult(b.error(), &r);
  // Unattended, a link that goes quiet or trickles must not hold the call for the whole
  // transfer limit: the call's own deadline and floor hold for every request and file.
  const command::Runner how{
      .connect = [&]() -> Result<api::Client> {
        auto p = Provider();
        if (!p) return p.error();
        return ClientFor(a, *p);
      },
      // Opened again, beneath the root: only the descriptor opened here is read and sent.
      .openUpload = [&fences](const std::string& path) { return fences->OpenUpload(path); },
      // The folder is made and opened beneath the download root only once there is something
      // to write, and every file is written through that descriptor.
      .destination =
          [&fences](const std::string& folder) {
            // A model never replaces the user's files: one already there is kept, and the new
            // one written beside it under the next free number.
            return transfer::Destination{
                .open = [fences, folder] { return fences->OpenDownloadFolder(folder); },
                .keepExisting = true};
          },
      .download = WritesFiles(r)};
  if (NeedsApproval(catalogue_.Chosen(), r, args)) {
    // The person sees what would run, and its price, before anything is sent for it.
    command::Runner quiet = how;
    quiet.download = false;
    auto quote = [&](const routes::Route& q, const json& qargs) -> Result<api::Response> {
      auto qb = BindArguments(q, qargs, *fences, std::nullopt);
      if (!qb) return qb.error();
      auto got = command::Execute(ctx, Silent(), *qb, cfg_, quiet);
      if (!got) return a.HeldUp(got.error(), "ZORV");
      return std::move(got->reply);
    };
    std::optional<int64_t> approved;
    if (auto stop =
            SeekApproval(ctx, a.deadline, ask, catalogue_.Chosen(), r, args, quote, &approved)) {
      return *stop;
    }
    // The person agreed to a price: the call's own budget holds it to that, whatever the
    // service would charge by the time it runs.
    if (approved && BudgetParam(r) != nullptr) {
      const std::optional<int64_t> cap = Tools().Chosen().maxCredits;
      auto held = BindArguments(r, args, *fences, cap ? std::min(*approved, *cap) : *approved);
      if (!held) return ErrorResult(held.error(), &r);
      b = std::move(held);
    }
  }
  auto ran = command::Execute(ctx, Silent(), *b, cfg_, how);
  if (!ran) {
    const Err& e = ran.error();
    const bool link = ReadsLocalFile(r) && Is(e, transfer::kErrUploadLink);
    return ErrorResult(a.HeldUp(e, link ? "The upload link" : "ZORV"), &r);
  }
  if (!ran->files) return Success(asked, ran->reply);
  transfer::Downloaded& got = *ran->files;
  if (got.error && !got.stoppedAt.empty()) {
    got.error = a.HeldUp(got.error, "The download link of " + Printable(got.stoppedAt));
  }
  const Asked wrote{.route = r, .args = args, .files = &got};
  json result = got.error    ? ErrorResult(got.error, &r)
                : got.listed ? Success(wrote, ran->reply)
                             : Success(asked, ran->reply,
                                       "Nothing to download — ZORV has no files for that yet.\n");
  return WithFiles(std::move(result), got);
}

}  // namespace zorv::mcp
