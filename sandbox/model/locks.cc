/*
 * Maps lock kinds to names and back through one table. Decides whether a lock holds a shot or
 * scene by walking from a shot to its scene and from that scene to its act.
 */
#include "sandbox/model/locks.h"

#include <array>
#include <utility>

namespace zorv::sandbox {

namespace {

constexpr std::array<std::pair<LockKind, std::string_view>, 4> kNames = {{
    {LockKind::kShot, "shot"},
    {LockKind::kScene, "scene"},
    {LockKind::kAct, "act"},
    {LockKind::kProject, "project"},
}};

}  // namespace

// A kind missing from the table gets an empty name.
std::string_view NameOf(LockKind k) {
  for (const auto& [kind, name] : kNames) {
    if (kind == k) return name;
  }
  return "";
}

std::optional<LockKind> LockKindNamed(std::string_view name) {
  for (const auto& [kind, n] : kNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

// For scene and act targets, an id that is not a shot is taken as a scene id. An id that is
// neither finds no scene, so an act target does not hold it. The act label must match exactly, so
// act 2 does not hold a 2A scene. A main-project target holds any id at all, known or not.
bool LockTarget::Covers(const Movie& movie, std::string_view thing) const {
  if (kind == LockKind::kShot) return id == thing;
  if (kind == LockKind::kProject) return id == kMainProject;
  const json* shot = movie.Shot(thing);
  std::string sceneId = shot ? (*shot)["sceneId"].get<std::string>() : std::string(thing);
  if (kind == LockKind::kScene) return id == sceneId;
  const json* scene = movie.Scene(sceneId);
  return scene != nullptr && (*scene)["act"] == id;
}

bool Lock::Covers(const Movie& movie, std::string_view thing) const {
  for (const auto& t : targets) {
    if (t.Covers(movie, thing)) return true;
  }
  return false;
}

json Lock::JSON() const {
  json ts = json::array();
  for (const auto& t : targets) ts.push_back({{"kind", std::string(NameOf(t.kind))}, {"id", t.id}});
  return {{"id", id},
          {"targets", ts},
          {"appliesToAgent", appliesToAgent},
          {"createdAt", createdAt},
          {"by", by}};
}

}  // namespace zorv::sandbox
