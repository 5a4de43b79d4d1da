// The folders a model may make zorv-mcp touch on the user's disk: uploads read only regular
// files under the upload root, downloads write only under the download root. Both roots are
// fixed at start; every path is resolved (symlinks included) before it is compared. Refusals are
// SyntaxErrors that name the root. Thread-safe.
#pragma once

#include <string>

#include "base/result.h"

namespace zorv::mcp {

struct Fences {
  std::string uploadRoot;    ///< absolute, resolved
  std::string downloadRoot;  ///< absolute; made when the first download needs it

  /// The resolved path of a file to upload: a regular file inside the upload root. `path` is
  /// taken relative to the root unless it is absolute.
  Result<std::string> UploadPath(const std::string& path) const;
  /// The folder to download into: `sub` (relative, may be empty) inside the download root,
  /// resolved through any symlinks that already exist. The folder is not made here.
  Result<std::string> DownloadFolder(const std::string& sub) const;
};

/// Fences from the two settings: `uploadRoot` defaults to `cwd`, `downloadRoot` to a
/// "zorv-downloads" folder in it. Fails when the upload root is not an existing folder.
Result<Fences> NewFences(const std::string& cwd, const std::string& uploadRoot,
                         const std::string& downloadRoot);

/// True when `path` is `root` or lies beneath it; both must be normalised absolute paths.
bool Inside(const std::string& root, const std::string& path);

}  // namespace zorv::mcp
