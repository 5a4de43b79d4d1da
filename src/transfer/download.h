// File download: fetches every file an answer lists, one at a time, into the --out folder,
// each through a temporary file and a rename so a destination exists only when complete.
#pragma once

#include <string>

#include "api/envelope.h"
#include "base/context.h"
#include "base/err.h"
#include "ui/writer.h"

namespace zorv::transfer {

Err Download(Context& ctx, const ui::Writer& w, const api::Response& resp,
             const std::string& folder);

/// The name a listed file is written under: the last element of its file name, or
/// "<kind>_<n>" when that is empty or would not stay inside the folder.
std::string destinationName(const std::string& filename, const std::string& kind, size_t n);

}  // namespace zorv::transfer
