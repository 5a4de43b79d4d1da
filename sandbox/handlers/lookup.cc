/*
 * Resolves the ids a call names into State's shots, scenes, characters, sets and projects, and
 * shapes the errors and answers handlers send back. Every Need* goes through Need, which refuses
 * both a missing thing and an id whose prefix isn't the kind asked for, so a scene id given as a
 * shot gets shot_not_found. MissingOne builds that 404 from MissingFor's code and remedy for the
 * prefix and the noun routes knows for it. CheckUnlocked turns a binding lock into a 409, and the
 * *Out functions give the shapes answers carry.
 */
#include "sandbox/handlers/lookup.h"

#include <fmt/format.h>

#include <algorithm>

#include "routes/id_kinds.h"

namespace zorv::sandbox {

namespace {

// What the service answers when an id of a kind is not there.
struct Missing {
  const char* prefix;
  const char* code;
  const char* remedy;
};

// Linear search over the prefix table; a prefix not listed gets the plain not_found and a generic
// remedy.
const Missing& MissingFor(std::string_view prefix) {
  static const Missing kKinds[] = {
      {"shot", "shot_not_found", "`zorv select --shot-range 12` turns a shot number into its id."},
      {"scene", "scene_not_found",
       "`zorv select --kind scene --scene-range 3` turns a scene number into its id."},
      {"proj", "project_not_found", "`zorv project list` shows your projects."},
      {"char", "not_found", "`zorv character list` shows the characters."},
      {"set", "not_found", "`zorv set list` shows the sets."},
      {"asset", "not_found", "`zorv asset upload` hands back the ids of your files."},
      {"batch", "not_found", "`zorv batch list` shows the batches."},
      {"lock", "not_found", "`zorv lock list` shows what is locked."},
      {"sel", "not_found", "Run `zorv select` again for a fresh selection."},
  };
  static const Missing kOther{"", "not_found", "Check the id."};
  for (const auto& k : kKinds) {
    if (prefix == k.prefix) return k;
  }
  return kOther;
}

// "There's no outfit outfit_01H8ZZ in ZORV."
Err MissingOne(std::string_view prefix, std::string_view id) {
  const Missing& m = MissingFor(prefix);
  const routes::IDKind* kind = routes::IDKindOfPrefix(prefix);
  // Falls back to "thing" when routes knows no kind for the prefix or its noun is empty.
  const std::string_view noun = kind != nullptr && !kind->noun.empty() ? kind->noun : "thing";
  return Fail(404, m.code, fmt::format("There's no {} {} in ZORV.", noun, id), m.remedy,
              {{"id", std::string(id)}});
}

}  // namespace

// With no underscore, find gives npos and the whole id comes back, so act id "9" has prefix "9",
// matches no kind and answers not_found.
std::string PrefixOf(std::string_view id) { return std::string(id.substr(0, id.find('_'))); }

// How a summary names a thing: "Shot 12", "Scene 3", "Jane", "The Long Night".
std::string Label(const json& thing) {
  std::string id = thing.value("id", "");
  std::string prefix = PrefixOf(id);
  // Only a shot or scene with a number gets "Shot 12"; otherwise a string title, then a string
  // name, then the id.
  if ((prefix == "shot" || prefix == "scene") && thing.contains("number")) {
    std::string word = prefix == "shot" ? "Shot" : "Scene";
    return Named(word, thing["number"].get<int64_t>());
  }
  for (const char* k : {"title", "name"}) {
    if (thing.contains(k) && thing[k].is_string()) return thing[k].get<std::string>();
  }
  return id;
}

Err NotFound(std::string_view id) { return MissingOne(PrefixOf(id), id); }

namespace {
template <class T>
Result<T*> Need(T* found, std::string_view id, std::string_view prefix) {
  // Name the kind the caller asked for, whatever the id looks like.
  if (found == nullptr || PrefixOf(id) != prefix) return MissingOne(prefix, id);
  return found;
}
}  // namespace

Result<json*> NeedShot(State& st, std::string_view id) {
  return Need(st.movie.Shot(id), id, "shot");
}
Result<json*> NeedScene(State& st, std::string_view id) {
  return Need(st.movie.Scene(id), id, "scene");
}
Result<json*> NeedCharacter(State& st, std::string_view id) {
  return Need(st.movie.Character(id), id, "char");
}
Result<json*> NeedSet(State& st, std::string_view id) { return Need(st.movie.Set(id), id, "set"); }
Result<json*> NeedThing(State& st, std::string_view id) {
  // Uses the id's own prefix, so only presence is checked.
  return Need(st.movie.Thing(id), id, PrefixOf(id));
}
Result<Project*> NeedProject(State& st, std::string_view id) {
  return Need(st.FindProject(id), id, "proj");
}

Err CheckUnlocked(const State& st, std::string_view id) {
  const Lock* lock = st.LockOn(id, true);
  if (lock == nullptr) return {};
  // Neither shot nor scene: the bare id object makes Label return the id itself.
  std::string what = Label(st.movie.Shot(id)    ? *st.movie.Shot(id)
                           : st.movie.Scene(id) ? *st.movie.Scene(id)
                                                : json{{"id", id}});
  return Fail(
      409, "locked", fmt::format("{} is locked, and the lock binds this tool too.", what),
      fmt::format("`zorv lock list` shows the lock; `zorv lock delete {}` lifts it.", lock->id),
      {{"lockId", lock->id}, {"id", std::string(id)}});
}

json ShotOut(const State& st, const json& shot) {
  // Scans State's full list of views on each call; a shot with no view is answered as stored.
  for (const auto& v : st.ShotViews()) {
    if (v["id"] == shot["id"]) return v;
  }
  return shot;
}

json SceneOut(const State& st, const json& scene) {
  for (const auto& v : st.SceneViews()) {
    if (v["id"] == scene["id"]) return v;
  }
  return scene;
}

json CharacterOut(const State& st, const json& ch) {
  json v = ch;
  json needs = json::array();
  // needs lists what the character lacks, and shotCount counts shots whose cast holds its id.
  if (!ch.value("hasLora", false)) needs.push_back("lora");
  if (!ch.value("hasMocap", false)) needs.push_back("mocap");
  if (ch["sheetAssetIds"].empty()) needs.push_back("face sheet");
  v["needs"] = needs;
  int64_t shots = 0;
  for (const auto& s : st.movie.shots) {
    if (std::find(s["cast"].begin(), s["cast"].end(), ch["id"]) != s["cast"].end()) ++shots;
  }
  v["shotCount"] = shots;
  return v;
}

}  // namespace zorv::sandbox
