// File upload: one local file into the service in three steps — ask where to put it, stream
// the bytes to the link while hashing exactly those bytes, finalize with that checksum.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "base/reporter.h"
#include "transfer/beneath.h"

namespace zorv::transfer {

/// A file opened for an upload, and the path that names it in the request and in messages.
struct Source {
  Fd fd;
  std::string path;
};

/// Opens `path` for an upload as the user named it (without blocking, so a pipe cannot hold
/// the open): only the descriptor is read afterwards, so nothing swapped in later is sent.
Result<Source> OpenSource(const std::string& path);

/// Uploads one regular file and returns the service's answer to the finalize step.
Result<api::Response> UploadFile(Context& ctx, const Reporter& reporter, const api::Client& client,
                                 const std::string& path, const nlohmann::json& body);
/// UploadFile of a file already open for reading (without blocking, as a pipe may be handed
/// over): only `file` is read, and it must be a regular file; `path` names it in the request
/// and in messages.
Result<api::Response> UploadOpened(Context& ctx, const Reporter& reporter,
                                   const api::Client& client, Fd file, const std::string& path,
                                   const nlohmann::json& body);
/// "512 B", "1.5 KB", "2.0 MB".
std::string Bytes(int64_t n);

/// The file changed size while it was being sent, so what arrived is not the file.
extern const Err kErrFileChanged;
/// The upload link failed (beside api::kErrUnreachable, over the transport's own failure).
extern const Err kErrUploadLink;

}  // namespace zorv::transfer
