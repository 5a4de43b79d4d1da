// The folders a model may make zorv-mcp touch on the user's disk: uploads read only regular
// files under the upload root, downloads write only under the download root. Every file and
// folder is opened beneath a descriptor of its root without following a link, so a link
// swapped in while a call runs cannot lead out. Inside both, hidden names (a leading dot),
// zorv's settings folder and its credentials file are refused. Refusals are SyntaxErrors in
// the model's terms. Thread-safe.
#pragma once

#include <string>

#include "base/result.h"
#include "transfer/beneath.h"
#include "transfer/download.h"
#include "transfer/upload.h"

namespace zorv::mcp {

/// A file opened for an upload, and its absolute path under the upload root.
using UploadSource = transfer::Source;

struct Fences {
  std::string uploadRoot;    ///< absolute, resolved; empty when uploads are not offered
  std::string downloadRoot;  ///< absolute, resolved as far as it exists; made 0700 when needed
  std::string settings;      ///< zorv's settings folder, resolved as far as it exists
  std::string credentials;   ///< the credentials file

  /// Opens the file `path` names for reading (without blocking), beneath the upload root;
  /// `path` is taken relative to the root unless it is absolute. Refuses anything but a
  /// regular file, and a path outside the root, through a link, hidden, in the settings folder
  /// or naming the credentials file.
  Result<UploadSource> OpenUpload(const std::string& path) const;
  /// OpenUpload's path, the file closed again: the check made while arguments are bound.
  Result<std::string> UploadPath(const std::string& path) const;
  /// The folder to download into: `sub` (relative, may be empty) inside the download root,
  /// checked by its names; nothing is made or opened here.
  Result<std::string> DownloadFolder(const std::string& sub) const;
  /// The folder DownloadFolder gave, made (0700) where missing and opened beneath the
  /// download root, no link followed on the way.
  Result<transfer::Folder> OpenDownloadFolder(const std::string& folder) const;
  /// Opens a file zorv-mcp may have written, `path` (absolute), for reading beneath the
  /// download root by the rules of downloads: no "..", no link on the way, nothing hidden or
  /// of zorv's settings, regular files only.
  Result<UploadSource> OpenDownloaded(const std::string& path) const;
};

/// What the fences are made from at start.
struct Places {
  std::string cwd;           ///< where the server started: relative roots are taken from here
  std::string home;          ///< the user's home folder; empty when unknown
  std::string uploadRoot;    ///< as given; empty: no uploads
  std::string downloadRoot;  ///< as given; empty: kDownloadFolder in the home folder
  std::string settings;      ///< zorv's settings folder
  std::string credentials;   ///< the credentials file
};

/// The folder in the home folder downloads go to when no download root is given.
inline constexpr std::string_view kDownloadFolder = "zorv-mcp-downloads";

/// Why the folder `path` (absolute) may not be a root, as a sentence naming the rule, or
/// empty when it may: the whole disk, the home folder itself, a folder that is or lies inside
/// a hidden folder, zorv's settings folder or a system folder. It is judged as written and
/// again with its links resolved, so neither a hidden name nor a link to one gets through.
/// Every root is judged by it: those given at start and any offered later.
std::string WhyNotRoot(const std::string& path, const std::string& home,
                       const std::string& settings);

/// The roots `places` gives judged by WhyNotRoot, refused (a SyntaxError in the flags' terms)
/// for the person starting the server or printing its configuration.
Err RefuseRoots(const Places& places);

/// Fences from the settings. Fails (a SyntaxError for the person starting the server) when
/// the upload root is not an existing folder, when a root given is one WhyNotRoot refuses,
/// and when there is no download root and no home folder to put one in.
Result<Fences> NewFences(const Places& places);

/// True when `path` is `root` or lies beneath it; both must be normalised absolute paths.
bool Inside(const std::string& root, const std::string& path);

}  // namespace zorv::mcp
