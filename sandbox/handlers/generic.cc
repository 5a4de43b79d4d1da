// The answer of routes without a handler of their own.
#include <fmt/format.h>

#include "routes/patterns.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"

namespace zorv::sandbox {

namespace {

// Splits a camelCase key into lowercase words, so "firstFrame" becomes "first frame". A leading
// capital is kept.
std::string Humanize(std::string_view key) {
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

// Names in the body that must point at things that exist.
Err CheckReferences(State& st, const json& in) {
  // assetId is read as one id and assetIds as a list. Empty ids are skipped, and the first unknown
  // one is reported.
  for (const char* key : {"assetId", "assetIds"}) {
    for (const auto& id :
         key == std::string("assetId") ? std::vector<std::string>{Str(in, key)} : List(in, key)) {
      if (!id.empty() && !st.assets.count(id)) return NotFound(id);
    }
  }
  // Each of these is checked only when it is sent, and the first one that is missing ends the
  // call.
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

// Checks the references, loads the path's first thing, and merges the input into it or into one of
// its fields. It then records the change and answers with the updated thing.
Result<Out> Generic(Ctx& c) {
  const routes::Route& r = *c.call.route;
  const json& in = c.call.in;
  if (Err e = CheckReferences(c.st, in)) return e;
  // A route with no ids stores nothing and echoes the input, marked as accepted.
  if (c.call.ids.empty()) {
    Out out;
    out.summary = fmt::format("ZORV took `zorv {}`.", r.Command());
    out.data = in;
    out.data["accepted"] = true;
    return out;
  }
  const std::string& id = c.call.ids.front();
  // The route's first argument decides the kind when the route has one; otherwise the id's own
  // prefix does.
  std::string prefix =
      r.args.empty() ? PrefixOf(id) : std::string(routes::IDPrefix(r.args.front()));
  json* target = nullptr;
  Project* project = nullptr;
  json projectJSON;  // a project is changed as its JSON, then read back
  // Only shots and scenes are checked for locks here.
  if (prefix == "shot" || prefix == "scene") {
    auto t = prefix == "shot" ? NeedShot(c.st, id) : NeedScene(c.st, id);
    if (!t) return t.error();
    if (Err e = CheckUnlocked(c.st, id)) return e;
    target = *t;
  } else if (prefix == "char" || prefix == "set") {
    auto t = prefix == "char" ? NeedCharacter(c.st, id) : NeedSet(c.st, id);
    if (!t) return t.error();
    target = *t;
  } else if (prefix == "proj") {
    auto p = NeedProject(c.st, id);
    if (!p) return p.error();
    project = *p;
    projectJSON = project->JSON();
    target = &projectJSON;
  } else {
    auto t = NeedThing(c.st, id);
    if (!t) return t.error();
    target = *t;
  }
  json before = *target;
  std::string aspect = AspectOf(r);
  json change = in;
  // projectId names where the call goes, so it isn't merged in.
  change.erase("projectId");
  std::string who = Str(change, "characterId");
  // An aspect that is empty, or is just the plural of the noun, means the whole thing: aspect
  // "outfits" on noun "outfit" merges at the top level.
  if (aspect.empty() || aspect == std::string(r.noun) + "s") {
    target->update(change);  // the thing itself, like PATCH /v1/outfits/{id}
  } else if (!who.empty() && prefix == "shot") {
    change.erase("characterId");
    (*target)[aspect][who].update(change);
  } else {
    if (!(*target)[aspect].is_object()) (*target)[aspect] = json::object();
    (*target)[aspect].update(change);
  }
  // Settings that filters read live on the thing itself, too.
  for (const char* key :
       {"aspectRatio", "primaryFocus", "timeOfDay", "setId", "location", "durationMs"}) {
    // A key is mirrored only when the thing already has it, so no new top-level keys appear.
    if (in.contains(key) && target->contains(key)) (*target)[key] = in[key];
  }
  (*target)["changedAt"] = NowRFC3339();
  // The edited JSON is read back into the stored project.
  if (project != nullptr) *project = Project::From(*target);
  std::string name = Label(*target);
  std::string summary;
  if (aspect == "posture" && !who.empty()) {
    summary = fmt::format("{}: {} is now {}.", name, Label(*NeedCharacter(c.st, who).value()),
                          Str(in, "posture"));
  } else if (!who.empty() && prefix == "shot") {
    summary = fmt::format("{}: {}'s {} is set.", name, Label(*NeedCharacter(c.st, who).value()),
                          Humanize(aspect));
  } else {
    summary = fmt::format("{}: {} updated.", name, aspect.empty() ? "details" : Humanize(aspect));
  }
  // The change is recorded with no batch id, so batch revert never undoes it.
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
