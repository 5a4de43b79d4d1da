// SELECT: select, the lists and gets of scenes, shots and characters, and the catalogues.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/ascii.h"
#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"
#include "sandbox/model/filter.h"

namespace zorv::sandbox {

namespace {

// Hard ceiling on rows per page; a larger limit is lowered with a warning rather than refused.
constexpr int64_t kMaxRows = 200;
constexpr int64_t kDefaultRows = 50;

// The views a call may see: the movie's, or none when it asks about another project.
struct Scope {
  // Both stay empty for any project other than the main one, so matching over them finds nothing.
  std::vector<json> shots, scenes;
};

Result<Scope> ScopeOf(Ctx& c) {
  auto project = ProjectOf(c);
  if (!project) return project.error();
  Scope s;
  // Another project isn't an error: it gets empty views, and so empty results.
  if (*project == kMainProject) {
    s.shots = c.st.ShotViews();
    s.scenes = c.st.SceneViews();
  }
  return s;
}

void WarnClipped(Out& out, const std::vector<std::string>& clipped) {
  for (const auto& f : clipped) {
    // Any field other than shotRange is reported as the scene range flag.
    std::string flag = f == "shotRange" ? "--shot-range" : "--scene-range";
    out.Warn("range_clipped",
             fmt::format("{} runs past the end of the movie; you got what exists.", flag));
  }
}

// One page of rows: `limit` rows from the cursor on; sets next.cursor when more are left.
Result<json> Page(Ctx& c, Out& out, const std::vector<json>& rows, int64_t defaultLimit) {
  int64_t limit = c.call.in.value("limit", defaultLimit);
  if (limit <= 0) {
    return Fail(400, "invalid_value", "limit should be 1 or more.", "--limit 20 gives 20 rows.");
  }
  if (limit > kMaxRows) {
    out.Warn("limit_capped",
             fmt::format("--limit goes up to {}; you got {} rows.", kMaxRows, kMaxRows));
    limit = kMaxRows;
  }
  int64_t from = 0;
  std::string cursor = Str(c.call.in, "cursor");
  if (!cursor.empty()) {
    // "cur_" followed by 1 to 10 digits; the length bound keeps the number within range for stoll.
    bool ok = cursor.rfind("cur_", 0) == 0 && cursor.size() > 4 &&
              std::all_of(cursor.begin() + 4, cursor.end(), ::isdigit) && cursor.size() < 15;
    if (!ok) {
      return Fail(400, "invalid_value", fmt::format("{} isn't a cursor.", Quote(cursor)),
                  "Pass the cursor an earlier page handed back, as it was.");
    }
    from = std::stoll(cursor.substr(4));
  }
  json items = json::array();
  int64_t n = static_cast<int64_t>(rows.size());
  // With 120 rows and limit 50, the first page is rows 0–49 with next cur_50, and cur_100 gives
  // rows 100–119 with no next because 150 ≥ 120. A cursor past the end gives no rows and no next.
  for (int64_t i = from; i < n && i < from + limit; ++i) items.push_back(rows[i]);
  if (from + limit < n) out.next = json{{"cursor", fmt::format("cur_{}", from + limit)}};
  return items;
}

// Takes the row by value, so the shared view is left alone. Each cast id becomes an object with
// its name (null for an unknown character) and whether it is in the row's speaking list.
json WithCast(const State& st, json row) {
  json cast = json::array();
  for (const auto& id : row["cast"]) {
    const json* ch = st.movie.Character(id.get<std::string>());
    cast.push_back({{"id", id},
                    {"name", ch ? (*ch)["name"] : json(nullptr)},
                    {"speaks", std::find(row["speaking"].begin(), row["speaking"].end(), id) !=
                                   row["speaking"].end()}});
  }
  row["cast"] = cast;
  return row;
}

Result<std::vector<json>> MatchCharacters(Ctx& c, const Scope& s, const json& in) {
  json shotIn = in;
  // The asset filter applies to characters, not shots, so it must not reach shot matching.
  shotIn.erase("assetState");
  bool any = false;
  for (const auto& [k, v] : shotIn.items()) {
    // These members don't narrow anything; any other member turns on shot matching, and only
    // characters cast in matching shots are kept.
    if (k != "kind" && k != "projectId" && k != "expand" && k != "limit" && k != "cursor")
      any = true;
  }
  std::set<std::string> present;
  if (any) {
    auto m = MatchShots(c.st.movie, s.shots, shotIn);
    if (!m) return m.error();
    for (size_t i : m->index) {
      for (const auto& id : s.shots[i]["cast"]) present.insert(id.get<std::string>());
    }
  }
  std::string asset = Str(in, "assetState");
  std::vector<json> out;
  // An out-of-scope project has no shots and so no characters, even though the movie's character
  // list is read directly.
  if (s.shots.empty()) return out;
  for (const auto& ch : c.st.movie.characters) {
    if (any && !present.count(ch["id"].get<std::string>())) continue;
    bool sheet = !ch["sheetAssetIds"].empty();
    // An empty or unknown assetState drops no one; the first-frame states are decided by whether
    // the character has any sheet assets.
    if ((asset == "noLora" && ch.value("hasLora", false)) ||
        (asset == "noMocap" && ch.value("hasMocap", false)) || (asset == "noFirstFrame" && sheet) ||
        (asset == "hasFirstFrame" && !sheet))
      continue;
    out.push_back(CharacterOut(c.st, ch));
  }
  return out;
}

Result<Out> SelectThings(Ctx& c) {
  const json& in = c.call.in;
  // Any kind other than shot or scene falls through to characters.
  std::string kind = Str(in, "kind").empty() ? "shot" : Str(in, "kind");
  auto s = ScopeOf(c);
  if (!s) return s.error();
  Out out;
  std::vector<json> rows;
  if (kind == "shot") {
    auto m = MatchShots(c.st.movie, s->shots, in);
    if (!m) return m.error();
    for (size_t i : m->index) rows.push_back(s->shots[i]);
    WarnClipped(out, m->clipped);
  } else if (kind == "scene") {
    auto m = MatchScenes(c.st.movie, s->scenes, s->shots, in);
    if (!m) return m.error();
    for (size_t i : m->index) rows.push_back(s->scenes[i]);
    WarnClipped(out, m->clipped);
  } else {
    auto m = MatchCharacters(c, *s, in);
    if (!m) return m.error();
    rows = std::move(*m);
  }
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r["id"].get<std::string>());
  // All matching ids are remembered and returned, not just one page; items appear only when expand
  // or limit is asked for.
  std::string sel = Remember(c.st, kind, ids);
  out.data = {{"ids", ids}, {"total", ids.size()}, {"selectionId", sel}, {"kind", kind}};
  bool expand = !List(in, "expand").empty();
  if (expand || in.contains("limit")) {
    // Expanding adds cast details to shots only; scenes and characters page as they are.
    if (expand && kind == "shot") {
      for (auto& r : rows) r = WithCast(c.st, r);
    }
    auto items = Page(c, out, rows, kDefaultRows);
    if (!items) return items.error();
    out.data["items"] = *items;
  }
  out.summary = ids.empty() ? fmt::format("No {}s match.", kind)
                            : fmt::format("{} {}.", Count(ids.size(), kind),
                                          ids.size() == 1 ? "matches" : "match");
  return out;
}

Result<Out> ListOf(Ctx& c, bool scenes) {
  auto s = ScopeOf(c);
  if (!s) return s.error();
  Out out;
  std::vector<json> rows;
  if (scenes) {
    auto m = MatchScenes(c.st.movie, s->scenes, s->shots, c.call.in);
    if (!m) return m.error();
    for (size_t i : m->index) rows.push_back(s->scenes[i]);
    WarnClipped(out, m->clipped);
  } else {
    auto m = MatchShots(c.st.movie, s->shots, c.call.in);
    if (!m) return m.error();
    for (size_t i : m->index) {
      rows.push_back(List(c.call.in, "expand").empty() ? s->shots[i] : WithCast(c.st, s->shots[i]));
    }
    WarnClipped(out, m->clipped);
  }
  // The default limit is the whole match count (at least 1, since Page refuses 0), so without
  // --limit everything comes back up to the 200-row cap. For example, 350 shots give 200 rows, a
  // limit_capped warning and cursor cur_200.
  auto items = Page(c, out, rows, static_cast<int64_t>(std::max<size_t>(rows.size(), 1)));
  if (!items) return items.error();
  out.data = {{"items", *items}, {"total", rows.size()}};
  std::string word = scenes ? "scene" : "shot";
  // A short page reads "N shots of M."; otherwise only the count is given.
  out.summary = rows.empty() ? fmt::format("No {}s match.", word)
                : items->size() < rows.size()
                    ? fmt::format("{} of {}.", Count(items->size(), word), rows.size())
                    : fmt::format("{}.", Count(rows.size(), word));
  return out;
}

Out Catalogue(json items, std::string summary) {
  Out out;
  out.summary = std::move(summary);
  out.data = {{"items", items}, {"total", items.size()}};
  return out;
}

Result<Out> ShotCast(Ctx& c) {
  // ids[0] is the shot id checked by the router from the path.
  auto shot = NeedShot(c.st, c.call.ids[0]);
  if (!shot) return shot.error();
  json row = WithCast(c.st, **shot);
  std::vector<std::string> names, speakers;
  for (const auto& m : row["cast"]) {
    names.push_back(m["name"].get<std::string>());
    if (m["speaks"].get<bool>()) speakers.push_back(m["name"].get<std::string>());
  }
  Out out;
  out.summary = fmt::format(
      "{}: {}.{}", Named("Shot", row["number"].get<int64_t>()), fmt::join(names, ", "),
      speakers.empty() ? " Nobody speaks." : fmt::format(" {} speaks.", speakers.front()));
  out.data = {{"shotId", row["id"]}, {"cast", row["cast"]}, {"speaking", row["speaking"]}};
  return out;
}

Result<Out> ShotLayers(Ctx& c) {
  auto shot = NeedShot(c.st, c.call.ids[0]);
  if (!shot) return shot.error();
  const json& s = **shot;
  // Every layer name that Layers() yields must be a key here, as at() requires; fields the shot
  // lacks are left out of that layer's values.
  static const std::map<std::string, std::vector<const char*>> kFields = {
      {"script", {"prompts"}},
      {"performance", {"acting", "posture", "blocking", "emotion", "outfit"}},
      {"camera", {"camera", "lens", "movement", "focus", "keyframes", "pattern"}},
      {"look", {"lighting", "grade", "stylePreset"}},
      {"world", {"weather", "amountInShot"}},
      {"sound", {"dialogue"}},
      {"render", {"quality", "aspect", "firstFrame"}}};
  json layers = json::array();
  for (auto layer : Layers()) {
    json set = json::object();
    for (const char* f : kFields.at(layer["name"].get<std::string>())) {
      if (s.contains(f)) set[f] = s[f];
    }
    layer["values"] = set;
    layers.push_back(layer);
  }
  Out out;
  out.summary = fmt::format("{}: its seven layers.", Named("Shot", s["number"].get<int64_t>()));
  out.data = {{"shotId", s["id"]}, {"layers", layers}};
  return out;
}

Result<Out> CharacterList(Ctx& c) {
  auto s = ScopeOf(c);
  if (!s) return s.error();
  // A fresh input carries only the asset state and scene range, so paging members never reach
  // matching. A scene range turns on shot matching and keeps only characters cast in those scenes.
  json in = {{"assetState", Str(c.call.in, "assetState")}};
  std::string range = Str(c.call.in, "appearsInSceneRange");
  if (!range.empty()) in["sceneRange"] = range;
  auto rows = MatchCharacters(c, *s, in);
  if (!rows) return rows.error();
  json items = json::array();
  for (auto& r : *rows) items.push_back(r);
  return Catalogue(items, fmt::format("{}.", Count(items.size(), "character")));
}

Result<Out> SetList(Ctx& c) {
  auto project = ProjectOf(c);
  if (!project) return project.error();
  // Both sides are lowered, so the search is a case-insensitive substring match on alias or name;
  // other projects get an empty list.
  std::string search = LowerASCII(Str(c.call.in, "search"));
  json items = json::array();
  if (*project == kMainProject) {
    for (const auto& set : c.st.movie.sets) {
      if (!search.empty() &&
          LowerASCII(set["alias"].get<std::string>()).find(search) == std::string::npos &&
          LowerASCII(set["name"].get<std::string>()).find(search) == std::string::npos)
        continue;
      items.push_back(set);
    }
  }
  return Catalogue(items, items.empty() && !search.empty()
                              ? fmt::format("No set answers to {}.", Quote(search))
                              : fmt::format("{}.", Count(items.size(), "set")));
}

Out TagList(Ctx& c) {
  // Per tag, the number of uses in shots and in scenes across the whole movie, whatever the
  // project; the map sorts tags by name.
  std::map<std::string, std::pair<int64_t, int64_t>> counts;
  for (const auto& s : c.st.movie.shots) {
    for (const auto& t : s["tags"]) ++counts[t.get<std::string>()].first;
  }
  for (const auto& s : c.st.movie.scenes) {
    for (const auto& t : s["tags"]) ++counts[t.get<std::string>()].second;
  }
  json items = json::array();
  for (const auto& [name, n] : counts) {
    items.push_back({{"name", name}, {"shots", n.first}, {"scenes", n.second}});
  }
  return Catalogue(items, fmt::format("{} in use.", Count(items.size(), "tag")));
}

Result<Out> SequenceResolve(Ctx& c) {
  std::string name = Str(c.call.in, "name");
  auto it = c.st.movie.sequences.find(name);
  if (it == c.st.movie.sequences.end()) {
    return Fail(404, "not_found", fmt::format("There's no sequence called {}.", Quote(name)),
                "Sequences in this movie: \"the chase\", \"the morning after\".");
  }
  json shots = json::array();
  // Shots are gathered scene by scene in the sequence's own scene order.
  for (const auto& sceneId : it->second) {
    for (json* s : c.st.movie.ShotsOf(sceneId)) shots.push_back((*s)["id"]);
  }
  Out out;
  out.summary = fmt::format("{} is {} and {}.", Quote(name), Count(it->second.size(), "scene"),
                            Count(shots.size(), "shot"));
  out.data = {{"name", name}, {"sceneIds", it->second}, {"shotIds", shots}};
  return out;
}

Result<Out> TimelineLocate(Ctx& c) {
  int64_t from = c.call.in.value("startMs", int64_t{0});
  // An absent end means no upper bound, so startMs alone finds everything from that point on.
  int64_t to = c.call.in.value("endMs", std::numeric_limits<int64_t>::max());
  if (to <= from) {
    return Fail(400, "invalid_value", "endMs should come after startMs.",
                "--start-ms 60000 --end-ms 90000 is the stretch from 1:00 to 1:30.");
  }
  json ids = json::array();
  for (const auto& v : c.st.ShotViews()) {
    // Overlap test on half-open spans: a shot from 55000 to 62000 counts for 60000–90000, but one
    // ending at exactly 60000 does not.
    if (v["startMs"].get<int64_t>() < to && v["endMs"].get<int64_t>() > from) {
      ids.push_back(v["id"]);
    }
  }
  Out out;
  out.summary = fmt::format("{} cover that stretch.", Count(ids.size(), "shot"));
  out.data = {{"ids", ids}, {"total", ids.size()}};
  return out;
}

}  // namespace

void AddSelectHandlers(HandlerMap& m) {
  m["select"] = SelectThings;
  m["scene list"] = [](Ctx& c) { return ListOf(c, true); };
  m["shot list"] = [](Ctx& c) { return ListOf(c, false); };
  m["scene get"] = [](Ctx& c) -> Result<Out> {
    // The get handlers take their id from the first path placeholder.
    auto scene = NeedScene(c.st, c.call.ids[0]);
    if (!scene) return scene.error();
    Out out;
    out.data = SceneOut(c.st, **scene);
    out.summary = fmt::format("{}: {}.", Named("Scene", out.data["number"].get<int64_t>()),
                              out.data["heading"].get<std::string>());
    return out;
  };
  m["shot get"] = [](Ctx& c) -> Result<Out> {
    auto shot = NeedShot(c.st, c.call.ids[0]);
    if (!shot) return shot.error();
    Out out;
    out.data = ShotOut(c.st, **shot);
    out.summary = fmt::format("{}, in scene {}.", Named("Shot", out.data["number"].get<int64_t>()),
                              out.data.value("sceneNumber", int64_t{0}));
    return out;
  };
  m["shot cast"] = ShotCast;
  m["shot layers"] = ShotLayers;
  m["layer list"] = [](Ctx&) -> Result<Out> { return Catalogue(Layers(), "The seven layers."); };
  m["character list"] = CharacterList;
  m["character get"] = [](Ctx& c) -> Result<Out> {
    auto ch = NeedCharacter(c.st, c.call.ids[0]);
    if (!ch) return ch.error();
    Out out;
    out.data = CharacterOut(c.st, **ch);
    out.summary = fmt::format("{}, {} role.", (**ch)["name"].get<std::string>(),
                              (**ch)["role"].get<std::string>());
    return out;
  };
  m["set list"] = SetList;
  m["digital-actor list"] = [](Ctx&) -> Result<Out> {
    return Catalogue(DigitalActors(), "3 digital actors you can cast.");
  };
  m["tag list"] = [](Ctx& c) -> Result<Out> { return TagList(c); };
  m["pattern list"] = [](Ctx&) -> Result<Out> {
    return Catalogue(Patterns(), "22 cinematography patterns.");
  };
  m["genre list"] = [](Ctx&) -> Result<Out> {
    return Catalogue(Genres(), "Genres you can give a movie.");
  };
  m["sequence resolve"] = SequenceResolve;
  m["timeline locate"] = TimelineLocate;
}

}  // namespace zorv::sandbox
