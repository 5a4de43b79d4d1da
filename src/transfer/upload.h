// File upload: one local file into the service in three steps — ask where to put it, stream
// the bytes to the link while hashing them, finalize with that checksum.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/context.h"
#include "base/err.h"
#include "ui/writer.h"

namespace zorv::transfer {

Err Upload(Context& ctx, const ui::Writer& w, api::Client& client, const std::string& path,
           const nlohmann::json& body);
/// The media type of a file name: the built-in table, then the system's, then .fdx, then
/// application/octet-stream.
std::string contentType(std::string_view path);
/// "512 B", "1.5 KB", "2.0 MB".
std::string bytes(int64_t n);

}  // namespace zorv::transfer
