// File download: fetches every file an answer lists, one at a time, into the --out folder,
// each through a temporary file and a rename so a destination exists only when complete.
#pragma once

#include <string>
#include <vector>

#include "api/envelope.h"
#include "base/context.h"
#include "base/err.h"
#include "base/http.h"
#include "base/result.h"
#include "ui/writer.h"

namespace zorv::transfer {

/// What a download wrote: whether the answer listed any file, and the paths written, in order.
struct Downloaded {
  bool listed = false;
  std::vector<std::string> files;
};

/// Fetches every listed file into `folder` (made when missing) and says what it wrote; prints
/// nothing but its progress line.
Result<Downloaded> DownloadFiles(Context& ctx, const ui::Writer& w, const api::Response& resp,
                                 const std::string& folder, const http::Options& opts = {});
/// DownloadFiles, then a line saying where the files went and the answer rendered.
Err Download(Context& ctx, const ui::Writer& w, const api::Response& resp,
             const std::string& folder, const http::Options& opts = {});

/// The names of one listed file.
struct FileName {
  std::string shown;    ///< what the progress line shows
  std::string written;  ///< the name of the file written inside the folder
};

/// The names of the `n`-th listed file (numbered from 1) with `filename` and `kind` from the
/// reply. Shown is the file name, or "<kind>_<n>" when it is empty. Written is the last element
/// of Shown, or, when that is empty, ".", ".." or holds a NUL, the last element of "<kind>_<n>"
/// with any NUL as "_", so nothing is ever written outside the folder.
FileName DestinationName(const std::string& filename, const std::string& kind, size_t n);

/// A link that could not be reached; it is both an ErrDownload and an ErrUnreachable.
class fetchError : public ErrNode {
 public:
  explicit fetchError(std::string name);
  std::string name;
};

}  // namespace zorv::transfer
