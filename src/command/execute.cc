/*
 * Runs a bound command: Prepare gives the request path and the Runner connects, then either the
 * local file is uploaded or Send makes the one request, followed by a download into the out folder
 * when the Runner allows it.
 */
#include "command/execute.h"

#include "command/prepare.h"

namespace zorv::command {

std::string OutFolder(const Bound& b) {
  auto it = b.local.find("out");
  // A missing or non-text out value means no folder, so nothing is downloaded.
  if (it == b.local.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

Result<Ran> Execute(Context& ctx, const Reporter& reporter, Bound& b, const config::Config& cfg,
                    const Runner& how) {
  auto path = Prepare(b, cfg);
  if (!path) return path.error();
  auto client = how.connect();
  if (!client) return client.error();

  // An upload sends the file named by the first arg and returns the finalize reply, with no files.
  if (b.route->localPath) {
    auto source = how.openUpload(b.args.at(0));
    if (!source) return source.error();
    auto done =
        transfer::UploadOpened(ctx, reporter, *client, std::move(source->fd), source->path, b.body);
    if (!done) return done.error();
    return Ran{.reply = std::move(*done), .files = std::nullopt};
  }

  auto resp = Send(ctx, reporter, *client, b, *path);
  if (!resp) return resp.error();
  Ran ran{.reply = std::move(*resp), .files = std::nullopt};
  const std::string folder = OutFolder(b);
  if (how.download && !folder.empty()) {
    ran.files = transfer::DownloadFiles(ctx, reporter, ran.reply, how.destination(folder),
                                        client->transport);
  }
  return ran;
}

}  // namespace zorv::command
