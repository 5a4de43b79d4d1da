#include "transfer/download.h"

namespace zorv::transfer {

Err Download(Context&, const ui::Writer&, const api::Response&, const std::string&) {
  return NewErr("downloading files isn't built into this zorv yet");
}

std::string destinationName(const std::string& filename, const std::string&, size_t) {
  return filename;
}

}  // namespace zorv::transfer
