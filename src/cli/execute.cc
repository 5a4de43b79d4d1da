#include "cli/execute.h"

#include "api/client.h"
#include "base/json_text.h"
#include "cli/watch.h"
#include "command/prepare.h"
#include "transfer/download.h"
#include "transfer/upload.h"
#include "ui/progress.h"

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

Err Upload(Context& ctx, const ui::Writer& w, const api::Client& client, const command::Bound& b) {
  auto done = transfer::UploadFile(ctx, ui::ProgressReporter(w), client, b.args.at(0), b.body);
  if (!done) return done.error();
  w.Render(*done);
  return {};
}

Err Download(Context& ctx, const ui::Writer& w, const api::Response& resp,
             const std::string& folder, const config::Config& cfg) {
  const transfer::Downloaded got =
      transfer::DownloadFiles(ctx, ui::ProgressReporter(w), resp, transfer::FolderAt(folder),
                              shared::TransportOptions(cfg));
  // Said also when a later file failed: these files are on disk under other names.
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
  w.Render(resp);
  return {};
}

}  // namespace

Err Execute(Context& ctx, const ui::Writer& w, std::shared_ptr<shared::auth::Provider> provider,
            command::Bound& b, const config::Config& cfg) {
  const routes::Route& r = *b.route;
  auto path = command::Prepare(b, cfg);
  if (!path) return path.error();

  api::Client client = api::New(cfg, std::move(provider));
  if (r.localPath) return Upload(ctx, w, client, b);

  Result<api::Response> resp = command::Send(ctx, ui::ProgressReporter(w), client, b, *path);
  if (!resp) {
    // --json prints a successful reply as it came, even one this tool could not read (a
    // number past a double's range, nesting past the reader's limit); a body that is not even
    // shaped like a JSON object (empty, a web page) stays an error.
    const auto* odd = As<api::UnreadableReply>(resp.error());
    if (odd == nullptr || !w.jsonMode || TrimSpace(odd->body).rfind('{', 0) != 0) {
      return resp.error();
    }
    w.Raw(odd->body);
    return {};
  }

  if (command::LocalTrue(b, "watch")) return WatchBatch(ctx, w, client, *resp);
  if (auto it = b.local.find("out");
      it != b.local.end() && it->is_string() && !it->get<std::string>().empty()) {
    return Download(ctx, w, *resp, it->get<std::string>(), cfg);
  }
  w.Render(*resp);
  KeepUntilExit(std::move(*resp));
  return {};
}

}  // namespace zorv::cli
