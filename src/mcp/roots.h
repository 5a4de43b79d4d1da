// The folders the client shares (its roots) as zorv-mcp's fences, for each root the flags leave
// open: the first root the client offers that the rules for a root accept is the upload root,
// and downloads go into kDownloadFolder inside it. A root refused (the whole disk, the home
// folder, a hidden, settings or system folder, not a folder) is skipped with a note on stderr.
// A root given by a flag always wins. Thread-safe; pure but for the notes and the checks of
// the disk.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mcp/fences.h"

namespace zorv::mcp {

using json = nlohmann::json;

/// The absolute path a file uri names, its percent-escapes decoded; empty when it is no
/// file uri of this machine (another host, a query, a bad escape, a NUL).
std::string PathOfFileURI(std::string_view uri);

class ClientRoots {
 public:
  ClientRoots() = default;
  /// `flags` are the places the server started with, roots as the flags gave them.
  explicit ClientRoots(Places flags) : flags_(std::move(flags)), following_(true) {}

  /// True when some root is left to the client: a flag was not given.
  bool Wanted() const;
  /// True when the client's roots decide where uploads come from.
  bool DecidesUploads() const { return following_ && flags_.uploadRoot.empty(); }
  /// The fences of a roots/list result: the flags' roots, and the first acceptable root of
  /// the client's for each one they leave open; with none acceptable, the fences as at start.
  /// Each root skipped is said in `skipped`, one line each.
  Result<Fences> FencesFrom(const json& result, std::vector<std::string>& skipped) const;
  /// The fences as at start, before any root of the client's.
  Result<Fences> Start() const { return NewFences(flags_); }

 private:
  Places flags_;
  bool following_ = false;  // made from the flags: else the client's roots are never asked for
};

}  // namespace zorv::mcp
