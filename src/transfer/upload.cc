#include "transfer/upload.h"

namespace zorv::transfer {

Err Upload(Context&, const ui::Writer&, api::Client&, const std::string&, const nlohmann::json&) {
  return NewErr("uploading files isn't built into this zorv yet");
}

std::string contentType(std::string_view) { return "application/octet-stream"; }
std::string bytes(int64_t n) { return std::to_string(n) + " B"; }

}  // namespace zorv::transfer
