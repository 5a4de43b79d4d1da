// Helpers every handler group uses, and the answer of routes without a handler of their own.
#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "base/json_text.h"
#include "sandbox/filter.h"
#include "sandbox/handlers.h"

namespace zorv::sandbox {

namespace {

// Unpinned selections older than this, in seconds, are refused by Targets with 410.
constexpr int64_t kSelectionLifeSeconds = 3600;

// The error wording for one id prefix: the prefix, the noun used in messages, the error code and a
// remedy line.
struct KindInfo {
  const char* prefix;
  const char* word;
  const char* code;
  const char* remedy;
};

// A linear lookup by exact prefix. An unknown prefix gets the shared fallback, whose empty prefix
// tells missingOne to look for a better noun.
const KindInfo& infoFor(std::string_view prefix) {
  static const KindInfo kinds[] = {
      {"shot", "shot", "shot_not_found",
       "`zorv select --shot-range 12` turns a shot number into its id."},
      {"scene", "scene", "scene_not_found",
       "`zorv select --kind scene --scene-range 3` turns a scene number into its id."},
      {"proj", "project", "project_not_found", "`zorv project list` shows your projects."},
      {"char", "character", "not_found", "`zorv character list` shows the characters."},
      {"set", "set", "not_found", "`zorv set list` shows the sets."},
      {"asset", "asset", "not_found", "`zorv asset upload` hands back the ids of your files."},
      {"batch", "batch", "not_found", "`zorv batch list` shows the batches."},
      {"lock", "lock", "not_found", "`zorv lock list` shows what is locked."},
      {"sel", "selection", "not_found", "Run `zorv select` again for a fresh selection."},
  };
  static const KindInfo other{"", "thing", "not_found", "Check the id."};
  for (const auto& k : kinds) {
    if (prefix == k.prefix) return k;
  }
  return other;
}

// "There's no outfit outfit_01H8ZZ in ZORV."
Err missingOne(std::string_view prefix, std::string_view id) {
  const KindInfo& k = infoFor(prefix);
  std::string word = k.word;
  if (std::string(k.prefix).empty()) {
    // For a prefix with no table entry, KindOf is asked about a made-up id with that prefix, and
    // its answer replaces "thing" when it is not empty.
    std::string kind = KindOf(std::string(prefix) + "_x");
    if (!kind.empty()) word = kind;
  }
  return Fail(404, k.code, fmt::format("There's no {} {} in ZORV.", word, id), k.remedy,
              {{"id", std::string(id)}});
}

// Returns the text before the first underscore, so "shot_01H" gives "shot". An id without an
// underscore is returned whole.
std::string prefixOf(std::string_view id) { return std::string(id.substr(0, id.find('_'))); }

// The id prefix a positional argument of the table names ("shotId" names shot ids).
std::string prefixForArg(std::string_view arg) {
  // Maps argument names to id prefixes. An argument not listed gives "", which Generic then sends
  // down its NeedThing branch.
  static const std::map<std::string, std::string, std::less<>> m = {
      {"shotId", "shot"},   {"sceneId", "scene"},  {"characterId", "char"},
      {"setId", "set"},     {"projectId", "proj"}, {"outfitId", "outfit"},
      {"lineId", "line"},   {"brollId", "broll"},  {"batchId", "batch"},
      {"assetId", "asset"}, {"lockId", "lock"},    {"changeId", "change"},
      {"versionId", "ver"}, {"planId", "plan"},    {"jobId", "job"},
      {"auditId", "audit"}, {"orgId", "org"},      {"memberId", "mem"},
      {"objectId", "obj"}};
  auto it = m.find(arg);
  return it == m.end() ? "" : it->second;
}

// Splits a camelCase key into lower-case words: "shotSize" gives "shot size". A capital in the
// first position is left as it is.
std::string humanize(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] >= 'A' && key[i] <= 'Z' && i > 0) {
      out.push_back(' ');
      out.push_back(static_cast<char>(key[i] - 'A' + 'a'));
    } else {
      out.push_back(key[i]);
    }
  }
  return out;
}

// How a summary names a thing: "Shot 12", "Scene 3", "Jane", "The Long Night".
std::string label(const json& thing) {
  // A shot or scene is named by its number when it has one. Anything else uses a string "title",
  // then a string "name", then its id.
  std::string id = thing.value("id", "");
  std::string prefix = prefixOf(id);
  if ((prefix == "shot" || prefix == "scene") && thing.contains("number")) {
    std::string word = prefix == "shot" ? "Shot" : "Scene";
    return Named(word, thing["number"].get<int64_t>());
  }
  for (const char* k : {"title", "name"}) {
    if (thing.contains(k) && thing[k].is_string()) return thing[k].get<std::string>();
  }
  return id;
}

// Names in the body that must point at things that exist.
Err checkReferences(State& st, const json& in) {
  // "assetId" is a single string and "assetIds" a list. Empty ids are skipped, and the first
  // unknown asset ends the check with 404.
  for (const char* key : {"assetId", "assetIds"}) {
    for (const auto& id :
         key == std::string("assetId") ? std::vector<std::string>{Str(in, key)} : List(in, key)) {
      if (!id.empty() && !st.assets.count(id)) return NotFound(id);
    }
  }
  if (std::string ch = Str(in, "characterId"); !ch.empty()) {
    if (auto r = NeedCharacter(st, ch); !r) return r.error();
  }
  if (std::string set = Str(in, "setId"); !set.empty()) {
    if (auto r = NeedSet(st, set); !r) return r.error();
  }
  for (const char* key : {"outfitId", "actorId"}) {
    if (std::string id = Str(in, key); !id.empty()) {
      if (auto r = NeedThing(st, id); !r) return r.error();
    }
  }
  return {};
}

}  // namespace

// Returns "" for both a missing key and a non-string value, so callers treat the two the same way.
std::string Str(const json& in, std::string_view key) {
  auto it = in.find(key);
  return it != in.end() && it->is_string() ? it->get<std::string>() : "";
}

// Non-string elements are dropped silently. A missing key or a non-array value gives an empty
// list.
std::vector<std::string> List(const json& in, std::string_view key) {
  std::vector<std::string> out;
  auto it = in.find(key);
  if (it == in.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

Err NotFound(std::string_view id) { return missingOne(prefixOf(id), id); }

namespace {
Result<json*> need(json* found, std::string_view id, std::string_view prefix) {
  // Name the kind the caller asked for, whatever the id looks like.
  if (found == nullptr || prefixOf(id) != prefix) return missingOne(prefix, id);
  return found;
}
}  // namespace

Result<json*> NeedShot(State& st, std::string_view id) {
  return need(st.movie.Shot(id), id, "shot");
}
Result<json*> NeedScene(State& st, std::string_view id) {
  return need(st.movie.Scene(id), id, "scene");
}
Result<json*> NeedCharacter(State& st, std::string_view id) {
  return need(st.movie.Character(id), id, "char");
}
Result<json*> NeedSet(State& st, std::string_view id) { return need(st.movie.Set(id), id, "set"); }
Result<json*> NeedThing(State& st, std::string_view id) {
  // The id's own prefix is passed, so here only existence is checked.
  return need(st.movie.Thing(id), id, prefixOf(id));
}
Result<json*> NeedProject(State& st, std::string_view id) {
  return need(st.Project(id), id, "proj");
}

Err CheckUnlocked(const State& st, std::string_view id) {
  // With no lock this returns an empty Err, which callers test as false. Otherwise it builds a 409
  // that names the thing and gives the lock id.
  const json* lock = st.LockOn(id, true);
  if (lock == nullptr) return {};
  std::string what = label(st.movie.Shot(id)    ? *st.movie.Shot(id)
                           : st.movie.Scene(id) ? *st.movie.Scene(id)
                                                : json{{"id", id}});
  return Fail(409, "locked", fmt::format("{} is locked, and the lock binds this tool too.", what),
              fmt::format("`zorv lock list` shows the lock; `zorv lock delete {}` lifts it.",
                          (*lock)["id"].get<std::string>()),
              {{"lockId", (*lock)["id"]}, {"id", std::string(id)}});
}

Result<std::string> ProjectOf(Ctx& c) {
  std::string id = Str(c.call.in, "projectId");
  // With no `projectId` in the body, the session's current project is used without any lookup.
  if (id.empty()) return c.st.project;
  if (auto p = NeedProject(c.st, id); !p) return p.error();
  return id;
}

json ShotOut(const State& st, const json& shot) {
  // Returns the enriched view from ShotViews with the same id. If no view matches, the raw shot is
  // returned.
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
  // "needs" lists what the character still lacks: a LoRA, mocap, a face sheet. "shotCount" counts
  // the shots whose cast holds its id.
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

Result<std::vector<std::string>> Targets(Ctx& c) {
  // The keys are tried in order, `targetIds`, then `shotIds`, then `selectionId`. The first
  // non-empty list wins, and no key at all gives an empty list, not an error.
  for (const char* key : {"targetIds", "shotIds"}) {
    auto ids = List(c.call.in, key);
    if (!ids.empty()) return ids;
  }
  std::string sel = Str(c.call.in, "selectionId");
  if (sel.empty()) return std::vector<std::string>{};
  auto it = c.st.selections.find(sel);
  if (it == c.st.selections.end()) return NotFound(sel);
  const json& s = it->second;
  // "createdAt" is in seconds since the epoch, as Remember writes it. Selections marked
  // "permanent" never expire.
  if (!s.value("permanent", false) &&
      std::time(nullptr) - s.value("createdAt", int64_t{0}) > kSelectionLifeSeconds) {
    return Fail(410, "selection_expired", fmt::format("The selection {} has expired.", sel),
                "Selections are good for an hour. Run `zorv select` again for a fresh one.");
  }
  return s["ids"].get<std::vector<std::string>>();
}

// Stores `ids` as a new selection stamped with the current time and returns its id for a later
// `selectionId`.
std::string Remember(State& st, std::string kind, const std::vector<std::string>& ids) {
  std::string id = st.NewId("sel");
  st.selections[id] = {{"id", id},
                       {"kind", std::move(kind)},
                       {"ids", ids},
                       {"createdAt", static_cast<int64_t>(std::time(nullptr))}};
  return id;
}

std::string Count(size_t n, std::string_view word) {
  // Adds a plain "s" when n is not 1: Count(1, "shot") is "1 shot" and Count(0, "shot") is "0
  // shots".
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// Turns the last path segment from kebab-case into camelCase: ".../first-frame" gives
// "firstFrame". A path that ends in a "{...}" parameter or a slash gives "".
std::string AspectOf(const routes::Route& r) {
  std::string_view path = r.Path;
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.empty() || last.front() == '{') return "";
  std::string out;
  bool upper = false;
  for (char ch : last) {
    if (ch == '-') {
      upper = true;
      continue;
    }
    out.push_back(upper ? static_cast<char>(ch - 'a' + 'A') : ch);
    upper = false;
  }
  return out;
}

json CreditsBlock(int64_t estimate, int64_t spent, int64_t before, int64_t after) {
  return {
      {"estimate", estimate}, {"spent", spent}, {"balanceBefore", before}, {"balanceAfter", after}};
}

Err CheckBalance(const State& st, int64_t cost) {
  // Spending exactly the whole balance is allowed. With a cost of 500 and a balance of 300, the
  // error carries shortBy 200.
  if (cost <= st.balance) return {};
  int64_t shortBy = cost - st.balance;
  return Fail(402, "insufficient_credits",
              fmt::format("That needs {} credits and you have {}.", cost, st.balance),
              "Top up, or make the work smaller: `zorv estimate` prices it first.",
              {{"shortBy", shortBy}, {"balance", st.balance}, {"estimate", cost}});
}

// The fallback handler for routes without their own. It checks references, finds and lock-checks
// the target by its id prefix, merges the body into it, records the change and answers with the
// kind's view.
Result<Out> Generic(Ctx& c) {
  const routes::Route& r = *c.call.route;
  const json& in = c.call.in;
  if (Err e = checkReferences(c.st, in)) return e;
  // A route with no id argument changes nothing and echoes the body back with "accepted": true.
  if (c.call.ids.empty()) {
    Out out;
    out.summary = fmt::format("ZORV took `zorv {}`.", r.Command());
    out.data = in;
    out.data["accepted"] = true;
    return out;
  }
  const std::string& id = c.call.ids.front();
  // The route's first argument name decides the kind when there is one. Otherwise the id's prefix
  // decides it.
  std::string prefix = r.Args.empty() ? prefixOf(id) : prefixForArg(r.Args.front());
  json* target = nullptr;
  if (prefix == "shot" || prefix == "scene") {
    auto t = prefix == "shot" ? NeedShot(c.st, id) : NeedScene(c.st, id);
    if (!t) return t.error();
    if (Err e = CheckUnlocked(c.st, id)) return e;
    target = *t;
  } else if (prefix == "char" || prefix == "set" || prefix == "proj") {
    auto t = prefix == "char"  ? NeedCharacter(c.st, id)
             : prefix == "set" ? NeedSet(c.st, id)
                               : NeedProject(c.st, id);
    if (!t) return t.error();
    target = *t;
  } else {
    auto t = NeedThing(c.st, id);
    if (!t) return t.error();
    target = *t;
  }
  // A copy of the target before the merge, for the change record.
  json before = *target;
  std::string aspect = AspectOf(r);
  json change = in;
  change.erase("projectId");
  std::string who = Str(change, "characterId");
  // An empty aspect, or one equal to the plural noun, means the route edits the thing itself, so
  // the body is merged at the top level.
  if (aspect.empty() || aspect == std::string(r.Noun) + "s") {
    target->update(change);  // the thing itself, like PATCH /v1/outfits/{id}
  } else if (!who.empty() && prefix == "shot") {
    // For a shot with a `characterId`, the body is stored per character under aspect and then
    // character id, without the id itself.
    change.erase("characterId");
    (*target)[aspect][who].update(change);
  } else {
    // Anything that isn't an object under the aspect key is replaced by an empty object before the
    // merge.
    if (!(*target)[aspect].is_object()) (*target)[aspect] = json::object();
    (*target)[aspect].update(change);
  }
  // Settings that filters read live on the thing itself, too.
  for (const char* key :
       {"aspectRatio", "primaryFocus", "timeOfDay", "setId", "location", "durationMs"}) {
    // These keys are copied only when the target already has them, so no new top-level fields
    // appear.
    if (in.contains(key) && target->contains(key)) (*target)[key] = in[key];
  }
  (*target)["changedAt"] = NowRFC3339();
  std::string name = label(*target);
  std::string summary;
  if (aspect == "posture" && !who.empty()) {
    // The character is looked up without a check. It already passed checkReferences at the start.
    summary = fmt::format("{}: {} is now {}.", name, label(*NeedCharacter(c.st, who).value()),
                          Str(in, "posture"));
  } else if (!who.empty() && prefix == "shot") {
    summary = fmt::format("{}: {}'s {} is set.", name, label(*NeedCharacter(c.st, who).value()),
                          humanize(aspect));
  } else {
    summary = fmt::format("{}: {} updated.", name, aspect.empty() ? "details" : humanize(aspect));
  }
  // Records the change with the target's before and after states.
  c.st.Record(id, std::move(before), *target, summary);
  Out out;
  out.summary = summary;
  out.data = prefix == "shot"    ? ShotOut(c.st, *target)
             : prefix == "scene" ? SceneOut(c.st, *target)
             : prefix == "char"  ? CharacterOut(c.st, *target)
                                 : *target;
  return out;
}

}  // namespace zorv::sandbox
