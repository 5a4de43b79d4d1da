#include "cli/execute.h"

#include "api/client.h"
#include "base/json_text.h"
#include "cli/watch.h"
#include "command/execute.h"
#include "command/prepare.h"
#include "terminal/progress.h"
#include "transfer/download.h"

namespace zorv::cli {

namespace {

// The process ends right after a reply is rendered. A large reply (100,000 ids) is a document
// of as many nodes, and freeing them one by one costs more than reading them did, so the last
// reply is parked where the exit reclaims it at once. It stays reachable, so it is no leak.
void KeepUntilExit(api::Response&& resp) {
  static api::Response* parked = nullptr;
  delete parked;
  parked = new api::Response(std::move(resp));
}

// The files a download wrote, said before the reply: also when a later file failed, since
// these files are on disk under other names.
Err ReportFiles(const terminal::Writer& w, const transfer::Downloaded& got,
                const std::string& folder) {
  for (const auto& name : got.renamed) {
    w.Errf("  ⚠ {} was written as {}: {}.\n", Quote(name.shown), name.written,
           transfer::NameChanges(name));
  }
  if (got.error) return got.error;
  if (!got.listed) {
    w.Errf("  Nothing to download — ZORV has no files for that yet.\n");
  } else {
    w.Errf("  {} file(s) → {}\n", got.files.size(), folder);
  }
  return {};
}

}  // namespace

Err Execute(Context& ctx, const terminal::Writer& w,
            std::shared_ptr<shared::auth::Provider> provider, command::Bound& b,
            const config::Config& cfg) {
  const bool watch = command::LocalTrue(b, "watch");
  std::optional<api::Client> client;
  const command::Runner how{.connect = [&]() -> Result<api::Client> {
                              client = api::New(cfg, std::move(provider));
                              return *client;
                            },
                            .download = !watch};
  auto ran = command::Execute(ctx, terminal::ProgressReporter(w), b, cfg, how);
  if (!ran) {
    // --json prints a successful reply as it came, even one this tool could not read (a
    // number past a double's range, nesting past the reader's limit); a body that is not even
    // shaped like a JSON object (empty, a web page) stays an error.
    const auto* odd = As<api::UnreadableReply>(ran.error());
    if (odd == nullptr || !w.jsonMode || TrimSpace(odd->body).rfind('{', 0) != 0) {
      return ran.error();
    }
    w.Raw(odd->body);
    return {};
  }
  if (watch) return WatchBatch(ctx, w, *client, std::move(ran->reply));
  if (ran->files) {
    if (Err e = ReportFiles(w, *ran->files, command::OutFolder(b))) return e;
  }
  w.Render(ran->reply);
  KeepUntilExit(std::move(ran->reply));
  return {};
}

}  // namespace zorv::cli
