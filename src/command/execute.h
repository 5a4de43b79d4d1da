// Running a bound command: prepare it, sign in, send its one request, and carry out the upload
// or download it stands for. The result is a value each front end renders in its own words;
// what is a front end's own (how it signs in, where files may go) it hands in as a Runner.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/client.h"
#include "base/context.h"
#include "base/reporter.h"
#include "base/result.h"
#include "command/bind.h"
#include "config/config.h"
#include "transfer/download.h"
#include "transfer/upload.h"

namespace zorv::command {

/// What running a command came to.
struct Ran {
  /// The service's answer (to the finalize step, for an upload).
  api::Response reply;
  /// For a command that writes files: what it wrote, and what stopped it, if anything did.
  std::optional<transfer::Downloaded> files;
};

/// What a front end decides about one run.
struct Runner {
  /// The client the request goes through; asked for once the command is prepared.
  std::function<Result<api::Client>()> connect;
  /// Opens the local file an upload sends.
  std::function<Result<transfer::Source>(const std::string& path)> openUpload =
      transfer::OpenSource;
  /// Where the files of a download go, given the folder the command names.
  std::function<transfer::Destination(const std::string& folder)> destination = transfer::FolderAt;
  /// False when the front end follows the reply some other way instead of fetching its files.
  bool download = true;
};

/// Runs `b`. Errors before and during the request are the result's error; an error while
/// files were written is in `files`, beside those already written.
Result<Ran> Execute(Context& ctx, const Reporter& reporter, Bound& b, const config::Config& cfg,
                    const Runner& how);

/// The folder a bound command writes into; empty when it writes none.
std::string OutFolder(const Bound& b);

}  // namespace zorv::command
