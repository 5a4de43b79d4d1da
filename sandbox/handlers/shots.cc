// CHANGE, shot structure: creating, deleting, moving and duplicating shots, timing, and
// renumbering the movie.
#include <fmt/format.h>

#include <algorithm>

#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"

namespace zorv::sandbox {

namespace {

// Upper bound for `count` in ShotCreate; a request outside 1 to 50 gets a 400 before any shot is
// made.
constexpr int64_t kMaxNewShots = 50;

// Linear search by the "id" field. Returns v.size() when nothing matches, so callers that index or
// insert with the result must already know the id is present.
size_t IndexOf(const std::vector<json>& v, const std::string& id) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i]["id"] == id) return i;
  }
  return v.size();
}

std::string ShotName(const json& s) { return Named("Shot", s["number"].get<int64_t>()); }

// Builds a blank shot that copies scene, cast, focus, aspect ratio and render style from `like`.
// The shot kind picks the camera size: "reaction" gives close-up, "insert" gives insert and an
// empty cast, anything else gives wide. "number" stays 0 until Movie::Renumber runs. An empty kind
// gives the video prompt "new shot".
json NewShot(State& st, const json& like, const std::string& shotKind) {
  std::string size = shotKind == "reaction" ? "close-up" : shotKind == "insert" ? "insert" : "wide";
  std::string id = st.NewId("shot");
  return {{"id", id},
          {"number", 0},
          {"sceneId", like["sceneId"]},
          {"cast", shotKind == "insert" ? json::array() : like["cast"]},
          {"speaking", json::array()},
          {"primaryFocus", like["primaryFocus"]},
          {"renderState", "unrendered"},
          {"approvalState", "unreviewed"},
          {"tags", json::array()},
          {"aspectRatio", like["aspectRatio"]},
          {"renderStyle", like["renderStyle"]},
          {"durationMs", 2500},
          {"hasFirstFrame", false},
          {"hasMocap", false},
          {"changedAt", NowRFC3339()},
          {"camera", {{"shotSize", size}, {"angle", "eye-level"}, {"heightFt", "5"}}},
          {"lens", {{"focalMm", 35}, {"lensClass", "spherical"}}},
          {"prompts",
           {{"video", fmt::format("{} shot", shotKind.empty() ? "new" : shotKind)},
            {"firstFrame", ""},
            {"dialogue", ""},
            {"mega", ""}}},
          {"spec", shotKind}};
}

// Inserts `count` new shots after `afterShot`, or after the last shot when it is absent, each
// modelled on that anchor shot. A movie with no shots at all is refused with 409.
Result<Out> ShotCreate(Ctx& c) {
  auto& shots = c.st.movie.shots;
  if (shots.empty()) {
    return Fail(409, "not_supported", "This movie has no scene to put a shot in.",
                "Run `zorv scene create` first.");
  }
  // The default anchor is the last shot, so new shots go at the end of the movie.
  size_t at = shots.size() - 1;
  if (std::string after = Str(c.call.in, "afterShot"); !after.empty()) {
    auto s = NeedShot(c.st, after);
    if (!s) return s.error();
    at = IndexOf(shots, after);
  }
  int64_t count = c.call.in.value("count", int64_t{1});
  if (count < 1 || count > kMaxNewShots) {
    return Fail(400, "invalid_value", fmt::format("count should be 1 to {}.", kMaxNewShots),
                "--count 2 makes two shots.");
  }
  std::string shotKind = Str(c.call.in, "spec");
  // A copy is taken because the inserts below can reallocate `shots` and move the anchor shot.
  json like = shots[at];
  json ids = json::array();
  for (int64_t i = 0; i < count; ++i) {
    json shot = NewShot(c.st, like, shotKind);
    ids.push_back(shot["id"]);
    // The offset at+1+i keeps the new shots in creation order. With at=4 and count=3 they land at
    // 5, 6 and 7.
    shots.insert(shots.begin() + static_cast<std::ptrdiff_t>(at + 1 + i), shot);
  }
  // Gives the new shots their numbers and shifts the numbers of every shot after them.
  c.st.movie.Renumber();
  Out out;
  out.summary = fmt::format("{} after {}; the shots after them were renumbered.",
                            Count(ids.size(), "new shot"), ShotName(shots[at]));
  out.data = {{"ids", ids}, {"total", ids.size()}};
  return out;
}

// Removes one shot after checking that it exists and isn't locked. Renumbering is opt-in, so by
// default the later shots keep their numbers.
Result<Out> ShotDelete(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto shot = NeedShot(c.st, id);
  if (!shot) return shot.error();
  if (Err e = CheckUnlocked(c.st, id)) return e;
  // The name and the copy are taken before the erase because `*shot` points into the vector and is
  // invalid once the element is gone.
  std::string name = ShotName(**shot);
  json gone = **shot;
  auto& shots = c.st.movie.shots;
  shots.erase(shots.begin() + static_cast<std::ptrdiff_t>(IndexOf(shots, id)));
  // Recorded with a null "after", which marks the change as a deletion.
  c.st.Record(id, gone, nullptr, name + " deleted.");
  bool renumber = c.call.in.value("renumber", false);
  if (renumber) c.st.movie.Renumber();
  Out out;
  out.summary =
      fmt::format("{} is gone.{}", name,
                  renumber ? " The shots after it were renumbered; ids did not change." : "");
  out.data = {{"deleted", id}, {"renumbered", renumber}};
  return out;
}

// Moves an unlocked shot. All lookups of `beforeShot` and `targetScene` run before the erase, so a
// bad argument leaves the shot list untouched.
Result<Out> ShotMove(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto shot = NeedShot(c.st, id);
  if (!shot) return shot.error();
  if (Err e = CheckUnlocked(c.st, id)) return e;
  auto& shots = c.st.movie.shots;
  std::string before = Str(c.call.in, "beforeShot"), scene = Str(c.call.in, "targetScene");
  if (!before.empty()) {
    if (auto s = NeedShot(c.st, before); !s) return s.error();
  }
  if (!scene.empty()) {
    if (auto s = NeedScene(c.st, scene); !s) return s.error();
  }
  // Copied because the erase on the next line invalidates `*shot`.
  json moving = **shot;
  shots.erase(shots.begin() + static_cast<std::ptrdiff_t>(IndexOf(shots, id)));
  // With neither `beforeShot` nor `newIndex`, the shot goes to the end of the movie.
  size_t at = shots.size();
  if (!before.empty()) {
    at = IndexOf(shots, before);
    // A shot placed before another joins that shot's scene.
    moving["sceneId"] = shots[at]["sceneId"];
  } else if (c.call.in.contains("newIndex")) {
    int64_t n = c.call.in["newIndex"].get<int64_t>();
    // `newIndex` is 1-based and clamped to the list after removal. With 5 shots left, newIndex 0
    // gives 0 and newIndex 99 gives 5, which appends the shot.
    at = static_cast<size_t>(std::clamp<int64_t>(n - 1, 0, static_cast<int64_t>(shots.size())));
    // An appended shot takes the scene of the new last shot. Otherwise it takes the scene of the
    // shot it displaces.
    if (!shots.empty()) moving["sceneId"] = shots[at == shots.size() ? at - 1 : at]["sceneId"];
  } else if (!scene.empty()) {
    moving["sceneId"] = scene;
  }
  // An explicit `targetScene` wins over the scene inferred from the position.
  if (!scene.empty()) moving["sceneId"] = scene;
  shots.insert(shots.begin() + static_cast<std::ptrdiff_t>(at), moving);
  c.st.movie.Renumber();
  // The shot is looked up again by id because the insert can reallocate the vector.
  json* moved = c.st.movie.Shot(id);
  Out out;
  out.summary =
      fmt::format("{} is now {}; the shots around it were renumbered.", id, ShotName(*moved));
  out.data = ShotOut(c.st, *moved);
  return out;
}

// Inserts a copy of the shot right after it. The copy keeps every field but gets a new id, an
// "unreviewed" approval state and a fresh change time.
Result<Out> ShotDuplicate(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto shot = NeedShot(c.st, id);
  if (!shot) return shot.error();
  json copy = **shot;
  copy["id"] = c.st.NewId("shot");
  copy["approvalState"] = "unreviewed";
  copy["changedAt"] = NowRFC3339();
  auto& shots = c.st.movie.shots;
  shots.insert(shots.begin() + static_cast<std::ptrdiff_t>(IndexOf(shots, id) + 1), copy);
  c.st.movie.Renumber();
  json* made = c.st.movie.Shot(copy["id"].get<std::string>());
  Out out;
  out.summary = fmt::format("{} is a copy of {}.", ShotName(*made), id);
  out.data = ShotOut(c.st, *made);
  return out;
}

// The timing engine, in miniature: the scene's shots give in proportion to their length.
Result<Out> SceneDuration(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto scene = NeedScene(c.st, id);
  if (!scene) return scene.error();
  if (Err e = CheckUnlocked(c.st, id)) return e;
  int64_t want = c.call.in["durationMs"].get<int64_t>();
  auto shots = c.st.movie.ShotsOf(id);
  // Checked before dividing, so the loop below always has at least one shot and a positive target.
  if (want <= 0 || shots.empty()) {
    return Fail(400, "invalid_value", "durationMs should be above 0, for a scene with shots.",
                "--duration-ms 90000 makes it a minute and a half.");
  }
  int64_t now = 0;
  for (json* s : shots) now += (*s)["durationMs"].get<int64_t>();
  int64_t left = want;
  for (size_t i = 0; i < shots.size(); ++i) {
    // Every shot but the last gets its share with integer division. The last one takes what is
    // left, so rounding never changes the sum. Shots of 1000, 3000 and a target of 8000 give 2000,
    // then 6000. Three shots of 1000 and a target of 1000 give 333, 333, 334.
    int64_t d = i + 1 == shots.size()
                    ? left
                    : (*shots[i])["durationMs"].get<int64_t>() * want / std::max<int64_t>(now, 1);
    (*shots[i])["durationMs"] = d;
    left -= d;
  }
  Out out;
  out.summary = fmt::format("Scene {} now runs {} ms; its {} were retimed to fit.",
                            (**scene)["number"].get<int64_t>(), want, Count(shots.size(), "shot"));
  out.data = SceneOut(c.st, **scene);
  return out;
}

Result<Out> ProjectRenumber(Ctx& c) {
  auto p = NeedProject(c.st, c.call.ids[0]);
  if (!p) return p.error();
  // Only the main project has a movie in this state. Any other existing project is accepted but
  // left alone and reported with 0 scenes and 0 shots.
  if (c.call.ids[0] == kMainProject) c.st.movie.Renumber();
  Out out;
  out.summary = "Every scene and shot is numbered in order again. Ids did not change.";
  out.data = {{"projectId", c.call.ids[0]},
              {"scenes", c.call.ids[0] == kMainProject ? c.st.movie.scenes.size() : 0},
              {"shots", c.call.ids[0] == kMainProject ? c.st.movie.shots.size() : 0}};
  return out;
}

// Reports the shots a line is heard in, read from the line's own "shotIds" list.
Result<Out> LineShots(Ctx& c) {
  auto line = NeedThing(c.st, c.call.ids[0]);
  if (!line) return line.error();
  Out out;
  const json& ids = (**line)["shotIds"];
  out.summary = fmt::format("The line is heard in {}.", Count(ids.size(), "shot"));
  out.data = {{"ids", ids}, {"total", ids.size()}, {"text", (**line)["text"]}};
  return out;
}

}  // namespace

// Registers this file's handlers under their command names. A later registration under the same
// name replaces the earlier one.
void AddShotStructureHandlers(HandlerMap& m) {
  m["shot create"] = ShotCreate;
  m["shot delete"] = ShotDelete;
  m["shot move"] = ShotMove;
  m["shot duplicate"] = ShotDuplicate;
  m["scene set-duration"] = SceneDuration;
  m["project renumber"] = ProjectRenumber;
  m["line shots"] = LineShots;
}

}  // namespace zorv::sandbox
