// CHANGE, the structural part: cast, prompts, first frames, characters, set objects, and
// creating, deleting, moving and renumbering scenes and shots.
#include <fmt/format.h>

#include <algorithm>

#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"

namespace zorv::sandbox {

namespace {

// Builds the display name from the shot's "number", which is its current position in the movie and
// changes when shots are renumbered; the id does not.
std::string ShotName(const json& s) { return Named("Shot", s["number"].get<int64_t>()); }
std::string SceneName(const json& s) { return Named("Scene", s["number"].get<int64_t>()); }

// The shot a call names by its first path id, found and unlocked.
Result<json*> WritableShot(Ctx& c) {
  // The lookup runs before the lock check, so an unknown id answers not-found rather than a lock
  // error.
  auto shot = NeedShot(c.st, c.call.ids[0]);
  if (!shot) return shot.error();
  if (Err e = CheckUnlocked(c.st, c.call.ids[0])) return e;
  return shot;
}

// Takes the id explicitly because the scene handlers check the scene named in the path, ids[0],
// and then reuse the same id for erasing and recording.
Result<json*> WritableScene(Ctx& c, const std::string& id) {
  auto scene = NeedScene(c.st, id);
  if (!scene) return scene.error();
  if (Err e = CheckUnlocked(c.st, id)) return e;
  return scene;
}

// Stamps changedAt before Record, so the recorded after-state carries the new time while `before`
// keeps the old one. Every shot edit in this file ends here, so each one leaves one change record.
Out ShotAnswer(Ctx& c, json& shot, const json& before, std::string summary) {
  shot["changedAt"] = NowRFC3339();
  c.st.Record(shot["id"].get<std::string>(), before, shot, summary);
  Out out;
  out.summary = std::move(summary);
  out.data = ShotOut(c.st, shot);
  return out;
}

Result<Out> SetFirstFrame(Ctx& c) {
  auto shot = WritableShot(c);
  if (!shot) return shot.error();
  std::string asset = Str(c.call.in, "assetId");
  if (!c.st.assets.count(asset)) return NotFound(asset);
  // The copy is taken only after every check has passed, so a refused call records nothing.
  json before = **shot;
  (**shot)["firstFrame"] = {{"assetId", asset}};
  (**shot)["hasFirstFrame"] = true;
  return ShotAnswer(c, **shot, before, fmt::format("{} starts on {}.", ShotName(**shot), asset));
}

Result<Out> AddCast(Ctx& c) {
  auto shot = WritableShot(c);
  if (!shot) return shot.error();
  std::string who = Str(c.call.in, "characterId");
  auto ch = NeedCharacter(c.st, who);
  if (!ch) return ch.error();
  json before = **shot;
  json& cast = (**shot)["cast"];
  // Keeps cast free of duplicates. Adding someone already in the shot only refreshes their role.
  if (std::find(cast.begin(), cast.end(), who) == cast.end()) cast.push_back(who);
  // Whatever the input holds besides characterId becomes the role under castRoles[who]. When only
  // characterId was sent, any earlier role is left as it was.
  json role = c.call.in;
  role.erase("characterId");
  if (!role.empty()) (**shot)["castRoles"][who] = role;
  return ShotAnswer(
      c, **shot, before,
      fmt::format("{}: {} is in it.", ShotName(**shot), (**ch)["name"].get<std::string>()));
}

Result<Out> RemoveCast(Ctx& c) {
  auto shot = WritableShot(c);
  if (!shot) return shot.error();
  // The character id comes from the second path id. It is checked against this shot's cast only,
  // not against the movie's characters.
  const std::string& who = c.call.ids[1];
  json& cast = (**shot)["cast"];
  auto it = std::find(cast.begin(), cast.end(), who);
  if (it == cast.end()) {
    return Fail(404, "not_found", fmt::format("{} isn't in {}.", who, ShotName(**shot)),
                fmt::format("`zorv shot cast {}` shows who is.", c.call.ids[0]));
  }
  json before = **shot;
  cast.erase(it);
  json& speaking = (**shot)["speaking"];
  // The erase-remove idiom also drops the character from the speaking list, so nobody who left the
  // shot can speak in it.
  speaking.erase(std::remove(speaking.begin(), speaking.end(), who), speaking.end());
  // Focus falls to the first remaining cast member, or to null once the cast is empty. For
  // example, cast [a, b, c] with focus b, after removing b, becomes cast [a, c] with focus a.
  if ((**shot)["primaryFocus"] == who) {
    (**shot)["primaryFocus"] = cast.empty() ? json(nullptr) : cast.front();
  }
  return ShotAnswer(c, **shot, before, fmt::format("{}: {} is out of it.", ShotName(**shot), who));
}

Result<Out> SetPrompt(Ctx& c) {
  auto shot = WritableShot(c);
  if (!shot) return shot.error();
  const std::string& kind = c.call.ids[1];
  std::string text = Str(c.call.in, "text");
  json before = **shot;
  // operator[] creates prompts[kind] as null when that layer has never been set, which sends the
  // code down the replace branch.
  json& prompt = (**shot)["prompts"][kind];
  // Append joins with one space, and only onto a non-empty string. For example, "rain" appended
  // with "at night" gives "rain at night". Otherwise the text replaces the layer.
  if (Str(c.call.in, "mode") == "append" && prompt.is_string() && !prompt.empty()) {
    prompt = prompt.get<std::string>() + " " + text;
  } else {
    prompt = text;
  }
  Out out = ShotAnswer(c, **shot, before,
                       fmt::format("{}: the {} prompt is set.", ShotName(**shot), kind));
  // The warning is advisory: the mega edit has already been applied and recorded.
  if (kind == "mega") {
    out.Warn("derived_field_edit",
             "The mega prompt is built from the other layers; the next change to any of them "
             "rebuilds it over your edit.");
  }
  return out;
}

Result<Out> CharacterCreate(Ctx& c) {
  std::string name = Str(c.call.in, "name");
  std::string twin;
  // Duplicate names are allowed. If several characters share the name, twin ends up holding the id
  // of the last one, and it only feeds a warning.
  for (const auto& ch : c.st.movie.characters) {
    if (ch["name"] == name) twin = ch["id"];
  }
  // A new character starts as a minor role with no casting, face model, motion capture, sheet or
  // outfits.
  std::string id = c.st.NewId("char");
  json ch = {{"id", id},
             {"name", name},
             {"role", "minor"},
             {"castingActorId", nullptr},
             {"hasLora", false},
             {"hasMocap", false},
             {"sheetAssetIds", json::array()},
             {"outfitIds", json::array()},
             {"defaultOutfitId", nullptr},
             {"appearance", json::object()},
             {"voice", json::object()}};
  c.st.movie.characters.push_back(ch);
  Out out;
  out.summary = fmt::format("{} is in the movie as {}.", name, id);
  out.data = CharacterOut(c.st, ch);
  if (!twin.empty()) {
    out.Warn("same_name",
             fmt::format("{} is also called {}; use the ids to tell them apart.", twin, name));
  }
  return out;
}

Result<Out> AddSheet(Ctx& c) {
  auto ch = NeedCharacter(c.st, c.call.ids[0]);
  if (!ch) return ch.error();
  auto ids = List(c.call.in, "assetIds");
  // Every asset is checked before any is appended, so one bad id leaves the face sheet untouched.
  // Repeated ids are not filtered out.
  for (const auto& a : ids) {
    if (!c.st.assets.count(a)) return NotFound(a);
  }
  for (const auto& a : ids) (**ch)["sheetAssetIds"].push_back(a);
  Out out;
  // The count is the sheet's total size after the append, not the number just added.
  out.summary = fmt::format("{} has {} on the face sheet.", (**ch)["name"].get<std::string>(),
                            Count((**ch)["sheetAssetIds"].size(), "image"));
  out.data = CharacterOut(c.st, **ch);
  return out;
}

Result<Out> AddOutfit(Ctx& c) {
  auto ch = NeedCharacter(c.st, c.call.ids[0]);
  if (!ch) return ch.error();
  std::string asset = Str(c.call.in, "assetId");
  if (!c.st.assets.count(asset)) return NotFound(asset);
  std::string id = c.st.NewId("outfit");
  // An empty or missing name falls back to the outfit's own id.
  std::string name = Str(c.call.in, "name").empty() ? id : Str(c.call.in, "name");
  // Outfits live in movie.things under their id, with a characterId back-link that
  // SetDefaultOutfit checks.
  c.st.movie.things[id] = {{"id", id},
                           {"characterId", (**ch)["id"]},
                           {"name", name},
                           {"assetId", asset},
                           {"items", json::array()}};
  (**ch)["outfitIds"].push_back(id);
  Out out;
  out.summary =
      fmt::format("{} can wear {} ({}).", (**ch)["name"].get<std::string>(), Quote(name), id);
  out.data = c.st.movie.things[id];
  return out;
}

Result<Out> SetDefaultOutfit(Ctx& c) {
  auto ch = NeedCharacter(c.st, c.call.ids[0]);
  if (!ch) return ch.error();
  std::string outfit = Str(c.call.in, "outfitId");
  auto o = NeedThing(c.st, outfit);
  if (!o) return o.error();
  // An outfit can only become the default of the character it was added to; any other pairing is a
  // 400.
  if ((**o)["characterId"] != (**ch)["id"]) {
    return Fail(400, "invalid_value", fmt::format("{} belongs to someone else.", outfit),
                fmt::format("`zorv character get {}` lists their outfits.", c.call.ids[0]));
  }
  (**ch)["defaultOutfitId"] = outfit;
  Out out;
  out.summary = fmt::format("{} wears {} unless a shot says otherwise.",
                            (**ch)["name"].get<std::string>(), (**o)["name"].get<std::string>());
  out.data = CharacterOut(c.st, **ch);
  return out;
}

Result<Out> SetAppearance(Ctx& c) {
  // Generic applies the edit. The face-model warning is added only after it succeeds, and only
  // when the character has hasLora set; a missing key counts as false.
  auto out = Generic(c);
  if (!out) return out;
  const json* ch = c.st.movie.Character(c.call.ids[0]);
  if (ch && ch->value("hasLora", false)) {
    out->Warn("lora_retrain_recommended",
              "The face model was trained on the old look; retrain it so renders match.");
  }
  return out;
}

// Linear search by id. The returned pointer points into the set's objects array and is only good
// until that array changes.
Result<json*> ObjectOf(json& set, const std::string& id) {
  for (auto& o : set["objects"]) {
    if (o["id"] == id) return &o;
  }
  return Fail(404, "not_found", fmt::format("There's no object {} in this set.", id),
              "`zorv set list` shows each set with its objects.");
}

// Any verb other than "add" or "update" is handled as a removal.
Result<Out> SetObject(Ctx& c, std::string_view verb) {
  auto set = NeedSet(c.st, c.call.ids[0]);
  if (!set) return set.error();
  json& objects = (**set)["objects"];
  Out out;
  if (verb == "add") {
    json obj = c.call.in;
    // The new id is set after copying the input, so an id in the request body is replaced.
    obj["id"] = c.st.NewId("obj");
    objects.push_back(obj);
    out.summary = fmt::format("{} has a new object, {}.", (**set)["name"].get<std::string>(),
                              obj["id"].get<std::string>());
    out.data = obj;
    return out;
  }
  auto obj = ObjectOf(**set, c.call.ids[1]);
  if (!obj) return obj.error();
  if (verb == "update") {
    (*obj)->update(c.call.in);
    out.summary = fmt::format("{} moved.", c.call.ids[1]);
    out.data = **obj;
  } else {
    // The answer is copied before the erase, because the erase invalidates the pointer held in
    // obj.
    out.data = **obj;
    // The object is found by whole-value equality, which here is the object just located by its
    // id.
    objects.erase(std::find(objects.begin(), objects.end(), **obj));
    out.summary =
        fmt::format("{} is gone from {}.", c.call.ids[1], (**set)["name"].get<std::string>());
  }
  return out;
}

Result<Out> AddReference(Ctx& c) {
  auto set = NeedSet(c.st, c.call.ids[0]);
  if (!set) return set.error();
  std::string asset = Str(c.call.in, "assetId");
  if (!c.st.assets.count(asset)) return NotFound(asset);
  (**set)["references"].push_back(c.call.in);
  Out out;
  out.summary = fmt::format("{} has {}.", (**set)["name"].get<std::string>(),
                            Count((**set)["references"].size(), "reference"));
  out.data = **set;
  return out;
}

// Returns v.size() when nothing matches. Every caller in this file first confirms the id exists.
size_t IndexOf(const std::vector<json>& v, const std::string& id) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i]["id"] == id) return i;
  }
  return v.size();
}

// Placement rules: without options the scene goes at the end, in the last scene's act, or act "1"
// when there are no scenes. afterScene places it right behind that scene and takes its act, and it
// wins over atHeadOfAct. atHeadOfAct places it before that act's first scene, or at the end when
// no scene has that act yet.
Result<Out> SceneCreate(Ctx& c) {
  auto& scenes = c.st.movie.scenes;
  size_t at = scenes.size();
  std::string act = scenes.empty() ? "1" : scenes.back()["act"].get<std::string>();
  if (std::string after = Str(c.call.in, "afterScene"); !after.empty()) {
    auto s = NeedScene(c.st, after);
    if (!s) return s.error();
    at = IndexOf(scenes, after) + 1;
    act = (**s)["act"];
  } else if (std::string head = Str(c.call.in, "atHeadOfAct"); !head.empty()) {
    at = scenes.size();
    for (size_t i = 0; i < scenes.size(); ++i) {
      if (scenes[i]["act"] == head) {
        at = i;
        break;
      }
    }
    act = head;
  }
  std::string id = c.st.NewId("scene");
  // "number" here is provisional; the Renumber call below assigns the final numbers.
  json scene = {{"id", id},         {"number", at + 1},        {"heading", "NEW SCENE"},
                {"act", act},       {"timeOfDay", "day"},      {"interiorExterior", "interior"},
                {"setId", nullptr}, {"location", "NEW SCENE"}, {"cast", json::array()},
                {"text", ""},       {"tags", json::array()},   {"changedAt", NowRFC3339()}};
  scenes.insert(scenes.begin() + static_cast<std::ptrdiff_t>(at), scene);
  // For example, with 5 scenes and afterScene naming the 2nd, at is 2: the new scene becomes Scene
  // 3 and the old 3 to 5 become 4 to 6.
  c.st.movie.Renumber();
  Out out;
  out.summary = fmt::format("{} is new: {}.", Named("Scene", static_cast<int64_t>(at + 1)), id);
  // Renumber has already run either way. The warning is skipped when the caller asked to renumber,
  // or when the new scene is last and nothing moved.
  if (!c.call.in.value("renumber", false) && at + 1 < scenes.size()) {
    out.Warn("renumbered", "The scenes after it moved down one number; their ids did not change.");
  }
  // scenes[at] is the inserted scene, because the insert put it at exactly that index.
  out.data = SceneOut(c.st, scenes[at]);
  return out;
}

Result<Out> SceneDelete(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto scene = WritableScene(c, id);
  if (!scene) return scene.error();
  // Every shot of the scene is checked before anything is erased, so one locked shot stops the
  // whole delete.
  for (json* s : c.st.movie.ShotsOf(id)) {
    if (Err e = CheckUnlocked(c.st, (*s)["id"].get<std::string>())) return e;
  }
  std::string name = SceneName(**scene);
  json gone = **scene;
  auto& shots = c.st.movie.shots;
  size_t before = shots.size();
  // Removes the scene's shots by sceneId; the drop in the shot count is what the answer reports as
  // shotsDeleted.
  shots.erase(
      std::remove_if(shots.begin(), shots.end(), [&](const json& s) { return s["sceneId"] == id; }),
      shots.end());
  auto& scenes = c.st.movie.scenes;
  scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(IndexOf(scenes, id)));
  // Only the scene gets a change record, with a null after-state; its deleted shots get none.
  c.st.Record(id, gone, nullptr, name + " deleted.");
  // Unlike create and move, delete renumbers only on request, so gaps stay in the numbering
  // otherwise.
  bool renumber = c.call.in.value("renumber", false);
  if (renumber) c.st.movie.Renumber();
  Out out;
  out.summary = fmt::format("{} is gone, with {}.{}", name, Count(before - shots.size(), "shot"),
                            renumber ? " Everything after it was renumbered." : "");
  out.data = {{"deleted", id}, {"shotsDeleted", before - shots.size()}, {"renumbered", renumber}};
  return out;
}

Result<Out> SceneMove(Ctx& c) {
  const std::string& id = c.call.ids[0];
  auto scene = WritableScene(c, id);
  if (!scene) return scene.error();
  auto& scenes = c.st.movie.scenes;
  json moving = **scene;
  std::string before = Str(c.call.in, "beforeScene"), after = Str(c.call.in, "afterScene");
  std::string act = Str(c.call.in, "targetAct");
  // Both anchors are validated before the scene is taken out, so a bad anchor leaves the order
  // untouched.
  for (const auto& other : {before, after}) {
    if (!other.empty()) {
      if (auto s = NeedScene(c.st, other); !s) return s.error();
    }
  }
  // The scene is removed first, so the anchor indices are computed on the list without it.
  scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(IndexOf(scenes, id)));
  size_t at = scenes.size();
  if (!before.empty()) at = IndexOf(scenes, before);
  // When both anchors are given, afterScene wins because it is applied last.
  if (!after.empty()) at = IndexOf(scenes, after) + 1;
  if (!act.empty()) {
    moving["act"] = act;
    if (before.empty() && after.empty()) {
      // With targetAct and no anchor, the scene goes after the last scene of that act, or stays at
      // the end when no scene has that act.
      for (size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i]["act"] == act) at = i + 1;
      }
    }
  } else if (at > 0 && at <= scenes.size()) {
    moving["act"] = scenes[at - 1]["act"];
  }
  scenes.insert(scenes.begin() + static_cast<std::ptrdiff_t>(at), moving);
  c.st.movie.Renumber();
  Out out;
  out.data = SceneOut(c.st, scenes[at]);
  out.summary = fmt::format("{} is now {}; the scenes and shots around it were renumbered.", id,
                            SceneName(scenes[at]));
  return out;
}

}  // namespace

// Keys are route commands. The three set-object commands share SetObject through lambdas that fix
// the verb.
void AddChangeHandlers(HandlerMap& m) {
  m["shot set-first-frame"] = SetFirstFrame;
  m["shot add-cast"] = AddCast;
  m["shot remove-cast"] = RemoveCast;
  m["shot set-prompt"] = SetPrompt;
  m["character create"] = CharacterCreate;
  m["character add-sheet"] = AddSheet;
  m["character add-outfit"] = AddOutfit;
  m["character set-default-outfit"] = SetDefaultOutfit;
  m["character set-appearance"] = SetAppearance;
  m["set add-object"] = [](Ctx& c) { return SetObject(c, "add"); };
  m["set update-object"] = [](Ctx& c) { return SetObject(c, "update"); };
  m["set remove-object"] = [](Ctx& c) { return SetObject(c, "remove"); };
  m["set add-reference"] = AddReference;
  m["scene create"] = SceneCreate;
  m["scene delete"] = SceneDelete;
  m["scene move"] = SceneMove;
}

}  // namespace zorv::sandbox
