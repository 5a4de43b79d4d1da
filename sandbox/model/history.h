// Change history: each change of one thing with its copies before and after, and the version of
// the thing it left. Plain records answered through their own JSON; the server's lock guards
// them with the rest of the State.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zorv::sandbox {

using json = nlohmann::json;

/// One change of one thing.
struct Change {
  std::string id, targetId;
  std::string targetKind;  // the kind word of targetId: "shot", "scene", "project", …
  std::string summary;
  std::string actor;         // "you", "ZORV" for a batch's work, or a member's name
  std::string at;            // RFC 3339
  std::string versionId;     // the version this change left
  json before, after;        // copies of the thing; null where it didn't exist
  std::string batchId = {};  // the batch whose item made it; empty for a direct edit
  bool reverted = false;     // undone, by reverting it or its batch

  /// The change as `change get` answers it, both copies included.
  json JSON() const;
  /// The change as lists show it: without the copies.
  json Brief() const;
};

/// A copy of one thing as a change (or the script import) left it.
struct Version {
  std::string id, entityId, createdAt;
  std::string source;  // the change that made it, or "script import"
  json snapshot;       // the thing's copy

  /// The version as lists show it: without the snapshot, which restore and diff read.
  json JSON() const;
};

}  // namespace zorv::sandbox
