// CHANGE, the second group: tags, locks, review, change history with revert, versions and
// snapshots. Tags and review marks are about the work, not in it, so locks don't stop them.
#include <fmt/format.h>

#include <algorithm>

#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"

namespace zorv::sandbox {

namespace {

// The stored copy of a shot, scene, character, set or other thing, wherever it lives.
json* Entity(State& st, const std::string& id) {
  // The kinds are tried in this order, and the first match is returned.
  for (json* found : {st.movie.Shot(id), st.movie.Scene(id), st.movie.Character(id),
                      st.movie.Set(id), st.movie.Thing(id)}) {
    if (found != nullptr) return found;
  }
  return nullptr;
}

Result<json*> Taggable(State& st, const std::string& id) {
  // Only scene_ ids are looked up as scenes. Every other id, a character's included, must name a
  // shot.
  if (id.rfind("scene_", 0) == 0) return NeedScene(st, id);
  return NeedShot(st, id);
}

Result<Out> TagAdd(Ctx& c) {
  auto tags = List(c.call.in, "tags");
  if (tags.empty()) {
    return Fail(400, "invalid_value", "tags is empty.", "--tags \"for review\" adds one tag.");
  }
  auto targets = Targets(c);
  if (!targets) return targets.error();
  if (targets->empty()) {
    return Fail(400, "missing_parameter", "Say what to tag.",
                "Add --target-ids, or --selection-id from `zorv select`.",
                {{"parameter", "targetIds"}});
  }
  // Every target is resolved before any is tagged, so one bad id leaves all of them untouched.
  std::vector<json*> things;
  for (const auto& id : *targets) {
    auto t = Taggable(c.st, id);
    if (!t) return t.error();
    things.push_back(*t);
  }
  for (json* t : things) {
    for (const auto& tag : tags) {
      // A tag that is already present is not added again.
      if (std::find((*t)["tags"].begin(), (*t)["tags"].end(), tag) == (*t)["tags"].end()) {
        (*t)["tags"].push_back(tag);
      }
    }
  }
  Out out;
  out.summary =
      fmt::format("Tagged {} with {}.", Count(things.size(), "thing"), Count(tags.size(), "tag"));
  out.data = {{"tags", tags}, {"ids", *targets}, {"total", targets->size()}};
  return out;
}

Result<Out> TagRemove(Ctx& c) {
  auto tags = List(c.call.in, "tags");
  // Unlike tag add, targets come only from targetIds, with no selection.
  auto targets = List(c.call.in, "targetIds");
  std::vector<json*> things;
  // With no targets, every shot and scene is searched.
  if (targets.empty()) {
    for (auto& s : c.st.movie.shots) things.push_back(&s);
    for (auto& s : c.st.movie.scenes) things.push_back(&s);
  }
  for (const auto& id : targets) {
    auto t = Taggable(c.st, id);
    if (!t) return t.error();
    things.push_back(*t);
  }
  size_t touched = 0;
  for (json* t : things) {
    json& have = (*t)["tags"];
    size_t before = have.size();
    for (const auto& tag : tags) have.erase(std::remove(have.begin(), have.end(), tag), have.end());
    // A thing counts once, however many of the tags came off it.
    if (have.size() != before) ++touched;
  }
  Out out;
  out.summary = fmt::format("{} came off {}.", Count(tags.size(), "tag"), Count(touched, "thing"));
  out.data = {{"tags", tags}, {"untagged", touched}};
  return out;
}

// A lock target as sent, checked against the movie: {"kind": "shot", "id": "shot_01H8N4"}.
Result<LockTarget> ReadLockTarget(State& st, const json& t) {
  // A non-object target reads as an empty kind and id, which falls to the invalid_value branch.
  std::string kind = t.is_object() ? Str(t, "kind") : "";
  std::string id = t.is_object() ? Str(t, "id") : "";
  std::optional<LockKind> k = LockKindNamed(kind);
  Err e;
  if (k == LockKind::kShot) {
    if (auto r = NeedShot(st, id); !r) e = r.error();
  } else if (k == LockKind::kScene) {
    if (auto r = NeedScene(st, id); !r) e = r.error();
  } else if (k == LockKind::kProject) {
    if (auto r = NeedProject(st, id); !r) e = r.error();
  } else if (k == LockKind::kAct) {
    // An act exists when any scene carries that act value.
    bool known = std::any_of(st.movie.scenes.begin(), st.movie.scenes.end(),
                             [&](const json& s) { return s["act"] == id; });
    if (!known) e = Fail(404, "not_found", fmt::format("There's no act {}.", Quote(id)));
  } else {
    e = Fail(400, "invalid_value", "Each target's kind is shot, scene, act or project.",
             "--targets '[{\"kind\":\"scene\",\"id\":\"scene_01H8N4\"}]'");
  }
  if (e) return e;
  // This is reached only when a branch matched, so k has a value.
  return LockTarget{*k, id};
}

Result<Out> LockCreate(Ctx& c) {
  const json& targets = c.call.in["targets"];
  if (!targets.is_array() || targets.empty()) {
    return Fail(400, "invalid_value", "targets should be a list of {\"kind\",\"id\"} objects.",
                "--targets '[{\"kind\":\"scene\",\"id\":\"scene_01H8N4\"}]'");
  }
  Lock lock{.id = "",
            .appliesToAgent = c.call.in.value("appliesToAgent", false),
            .createdAt = NowRFC3339(),
            .by = "you"};
  // Every target is checked before the lock takes an id, so a refused request uses none up.
  for (const auto& t : targets) {
    auto target = ReadLockTarget(c.st, t);
    if (!target) return target.error();
    lock.targets.push_back(std::move(*target));
  }
  lock.id = c.st.NewId("lock");
  c.st.locks.push_back(lock);
  Out out;
  out.summary = fmt::format("Locked {} as {}.{}", Count(lock.targets.size(), "target"), lock.id,
                            lock.appliesToAgent ? " This tool can't write through it either." : "");
  out.data = lock.JSON();
  return out;
}

Result<Out> LockDelete(Ctx& c) {
  auto& locks = c.st.locks;
  auto it = std::find_if(locks.begin(), locks.end(),
                         [&](const Lock& l) { return l.id == c.call.ids[0]; });
  if (it == locks.end()) return NotFound(c.call.ids[0]);
  Out out;
  // The lock's JSON is copied before erase invalidates the iterator.
  out.data = it->JSON();
  locks.erase(it);
  out.summary = fmt::format("{} is lifted.", c.call.ids[0]);
  return out;
}

// Sets the approval state and review note on the shot without a lock check, and records the edit
// in the change history.
Result<Out> Review(Ctx& c, const char* state) {
  auto shot = NeedShot(c.st, c.call.ids[0]);
  if (!shot) return shot.error();
  json before = **shot;
  (**shot)["approvalState"] = state;
  (**shot)["review"] = {{"state", state}, {"note", Str(c.call.in, "note")}, {"at", NowRFC3339()}};
  std::string summary =
      fmt::format("{} is {}.", Named("Shot", (**shot)["number"].get<int64_t>()), state);
  c.st.Record(c.call.ids[0], before, **shot, summary);
  Out out;
  out.summary = summary;
  out.data = ShotOut(c.st, **shot);
  return out;
}

Result<Out> ChangeList(Ctx& c) {
  std::string since = Str(c.call.in, "since"), actor = Str(c.call.in, "actor");
  std::string kind = Str(c.call.in, "targetKind");
  json items = json::array();
  for (const auto& ch : c.st.changes) {
    // since is compared with each change's at by <, and a change that sorts before since is
    // skipped.
    if (!since.empty() && ch.at < since) continue;
    if (!actor.empty() && ch.actor != actor) continue;
    if (!kind.empty() && ch.targetKind != kind) continue;
    items.push_back(ch.Brief());
  }
  Out out;
  out.summary = fmt::format("{}.", Count(items.size(), "change"));
  out.data = {{"items", items}, {"total", items.size()}};
  return out;
}

// A linear search; the first change with the id wins.
Change* FindChange(State& st, const std::string& id) {
  for (auto& ch : st.changes) {
    if (ch.id == id) return &ch;
  }
  return nullptr;
}

// Puts a stored copy back: in place when the thing still exists, re-inserted when it was
// deleted.
Err Restore(State& st, const std::string& id, const json& copy) {
  // The lock check comes first, whether the copy goes back in place or is re-inserted.
  if (Err e = CheckUnlocked(st, id)) return e;
  if (json* now = Entity(st, id)) {
    *now = copy;
    return {};
  }
  // A deleted shot is appended, and a deleted scene is placed by number, before the movie is
  // renumbered. Other kinds can't come back once gone.
  if (id.rfind("shot_", 0) == 0 && copy.is_object()) {
    st.movie.shots.push_back(copy);
  } else if (id.rfind("scene_", 0) == 0 && copy.is_object()) {
    st.movie.scenes.push_back(copy);
    std::stable_sort(st.movie.scenes.begin(), st.movie.scenes.end(),
                     [](const json& a, const json& b) { return a["number"] < b["number"]; });
  } else {
    return Fail(409, "not_supported", fmt::format("{} can't be brought back.", id));
  }
  st.movie.Renumber();
  return {};
}

Result<Out> ChangeRevert(Ctx& c) {
  Change* ch = FindChange(c.st, c.call.ids[0]);
  if (ch == nullptr) return NotFound(c.call.ids[0]);
  std::string target = ch->targetId;
  json before = ch->before;
  // A null before copy marks a change that created its target, which a revert can't undo.
  if (before.is_null()) {
    return Fail(409, "not_supported", "That change made something new; delete it instead.");
  }
  json* now = Entity(c.st, target);
  // The current state, or null when the target is gone, becomes the new change's before copy. When
  // the target existed, the revert can therefore be undone in turn.
  json current = now ? *now : json(nullptr);
  if (Err e = Restore(c.st, target, before)) return e;
  // Said as what was undone: the old change's sentence no longer holds.
  std::string summary = fmt::format("Undid {} ('{}'): {} is back as it was before it.",
                                    c.call.ids[0], ch->summary, target);
  // Only the undone change is flagged; the new one records the reverse edit.
  ch->reverted = true;
  c.st.Record(target, current, before, summary);
  Out out;
  out.summary = summary;
  out.data = before;
  return out;
}

Result<Out> VersionList(Ctx& c) {
  std::string id = Str(c.call.in, "entityId");
  json items = json::array();
  for (const auto& v : c.st.versions) {
    // Versions are matched on the exact entityId that was sent.
    if (v.entityId == id) items.push_back(v.JSON());
  }
  Out out;
  out.summary = fmt::format("{} of {}.", Count(items.size(), "version"), id);
  out.data = {{"items", items}, {"total", items.size()}};
  return out;
}

const Version* FindVersion(const State& st, const std::string& id) {
  for (const auto& v : st.versions) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// Works like change revert, but puts back a version's snapshot and flags no change.
Result<Out> VersionRestore(Ctx& c) {
  const Version* v = FindVersion(c.st, c.call.ids[0]);
  if (v == nullptr) return NotFound(c.call.ids[0]);
  std::string target = v->entityId;
  json snapshot = v->snapshot;
  json* now = Entity(c.st, target);
  json current = now ? *now : json(nullptr);
  if (Err e = Restore(c.st, target, snapshot)) return e;
  std::string summary = fmt::format("{} is back as it was in {}.", target, c.call.ids[0]);
  c.st.Record(target, current, snapshot, summary);
  Out out;
  out.summary = summary;
  out.data = snapshot;
  return out;
}

Result<Out> VersionDiff(Ctx& c) {
  const Version* from = FindVersion(c.st, Str(c.call.in, "fromVersion"));
  const Version* to = FindVersion(c.st, Str(c.call.in, "toVersion"));
  if (from == nullptr) return NotFound(Str(c.call.in, "fromVersion"));
  if (to == nullptr) return NotFound(Str(c.call.in, "toVersion"));
  // Only top-level keys are compared. Comparing a {x:1,y:2} with b {x:1,y:3,z:4} gives y from 2 to
  // 3 and z from null to 4. When either one isn't an object, no field is listed.
  const json &a = from->snapshot, &b = to->snapshot;
  json changes = json::object();
  if (a.is_object() && b.is_object()) {
    for (const auto& [k, v] : b.items()) {
      if (!a.contains(k) || a[k] != v)
        changes[k] = {{"from", a.value(k, json(nullptr))}, {"to", v}};
    }
    for (const auto& [k, v] : a.items()) {
      // Keys found only in the from snapshot go to null.
      if (!b.contains(k)) changes[k] = {{"from", v}, {"to", nullptr}};
    }
  }
  Out out;
  out.summary = changes.empty() ? "The two versions are the same."
                                : fmt::format("{} differ.", Count(changes.size(), "field"));
  json keys = json::array();
  for (const auto& [k, v] : changes.items()) keys.push_back(k);
  out.data = {{"fromVersion", from->id},
              {"toVersion", to->id},
              {"changedFields", keys},
              {"changes", changes}};
  return out;
}

Result<Out> SnapshotCreate(Ctx& c) {
  // A snapshot stores only the scene and shot counts. It is kept among the movie's things under
  // its own id.
  json snap = {{"id", c.st.NewId("snap")},
               {"label", Str(c.call.in, "label")},
               {"createdAt", NowRFC3339()},
               {"scenes", c.st.movie.scenes.size()},
               {"shots", c.st.movie.shots.size()}};
  c.st.movie.things[snap["id"].get<std::string>()] = snap;
  Out out;
  out.summary = fmt::format("Saved the movie as {}.", Quote(snap["label"].get<std::string>()));
  out.data = snap;
  return out;
}

}  // namespace

void AddHistoryHandlers(HandlerMap& m) {
  m["tag add"] = TagAdd;
  m["tag remove"] = TagRemove;
  m["lock create"] = LockCreate;
  m["lock list"] = [](Ctx& c) -> Result<Out> {
    json items = json::array();
    for (const auto& lock : c.st.locks) items.push_back(lock.JSON());
    Out out;
    // An empty lock list gets its own sentence instead of a count of zero.
    out.summary =
        c.st.locks.empty() ? "Nothing is locked." : Count(c.st.locks.size(), "lock") + ".";
    out.data = {{"items", items}, {"total", c.st.locks.size()}};
    return out;
  };
  m["lock delete"] = LockDelete;
  m["shot approve"] = [](Ctx& c) { return Review(c, "approved"); };
  m["shot reject"] = [](Ctx& c) { return Review(c, "rejected"); };
  m["change list"] = ChangeList;
  m["change get"] = [](Ctx& c) -> Result<Out> {
    const Change* ch = FindChange(c.st, c.call.ids[0]);
    if (ch == nullptr) return NotFound(c.call.ids[0]);
    Out out;
    out.summary = ch->summary;
    out.data = ch->JSON();
    return out;
  };
  m["change revert"] = ChangeRevert;
  m["version list"] = VersionList;
  m["version restore"] = VersionRestore;
  m["version diff"] = VersionDiff;
  m["snapshot create"] = SnapshotCreate;
}

}  // namespace zorv::sandbox
