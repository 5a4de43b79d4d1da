// Locks: what a lock names and the rule for which shots and scenes it covers. Plain values read
// over the movie; not thread-safe, the server's lock guards them with the rest of the State.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/model/movie.h"

namespace zorv::sandbox {

enum class LockKind { kShot, kScene, kAct, kProject };

/// "shot", "scene", "act", "project".
std::string_view NameOf(LockKind k);
/// The kind a name spells; none for an unknown name.
std::optional<LockKind> LockKindNamed(std::string_view name);

/// One thing a lock holds: a shot or scene by id, an act by its label ("1", "2A"), a project.
struct LockTarget {
  LockKind kind;
  std::string id;

  /// Whether this target holds the shot or scene `id`: a shot is held by itself, its scene and
  /// its scene's act; a scene by itself and its act; both by a lock on the main project, which
  /// holds the whole movie. A lock on any other project holds nothing here.
  bool Covers(const Movie& movie, std::string_view id) const;
};

struct Lock {
  std::string id;
  std::vector<LockTarget> targets = {};
  bool appliesToAgent = false;  // binds this tool too, not only other people
  std::string createdAt, by;

  /// Whether any target holds the shot or scene `id` (LockTarget::Covers).
  bool Covers(const Movie& movie, std::string_view id) const;
  json JSON() const;
};

}  // namespace zorv::sandbox
