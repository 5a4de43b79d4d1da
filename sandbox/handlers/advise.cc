// GENERATE, the reading and advising commands: audits and their fixes, outfit plans, looks,
// camera plans, b-roll matches and reframe checks.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/json_text.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/groups.h"
#include "sandbox/handlers/inputs.h"
#include "sandbox/handlers/lookup.h"
#include "sandbox/model/credits.h"

namespace zorv::sandbox {

namespace {

// Charges a flat or per-item price for an advising command and fills the credits block.
Result<int64_t> Spend(Ctx& c, Out& out, int64_t cost, const std::string& operation) {
  // The balance is checked before anything is charged, so a refusal leaves State as it was.
  // Estimate and spent are both `cost`; the result is the amount charged.
  if (Err e = CheckBalance(c.st, cost)) return e;
  int64_t before = c.st.balance;
  c.st.Charge(cost, operation, c.call.route->Command());
  out.credits = CreditsBlock(cost, cost, before, c.st.balance);
  return cost;
}

// Named ids must all be shots, and the first that isn't refuses the call. With no ids named, every
// shot is returned in the movie's order.
Result<std::vector<std::string>> ShotsOrAll(Ctx& c) {
  auto t = Targets(c);
  if (!t) return t.error();
  if (!t->empty()) {
    for (const auto& id : *t) {
      if (auto s = NeedShot(c.st, id); !s) return s.error();
    }
    return t;
  }
  std::vector<std::string> all;
  for (const auto& s : c.st.movie.shots) all.push_back(s["id"].get<std::string>());
  return all;
}

Result<Out> AuditContinuity(Ctx& c) {
  auto shots = ShotsOrAll(c);
  if (!shots) return shots.error();
  auto dims = List(c.call.in, "dimensions");
  if (dims.empty()) dims = {"wardrobe", "props"};
  Out out;
  // Two credits per shot, so 5 shots cost 10. The charge comes before any finding is stored, so a
  // refused payment writes nothing.
  if (auto paid = Spend(c, out, 2 * static_cast<int64_t>(shots->size()), "audit.continuity"); !paid)
    return paid.error();
  std::string audit = c.st.NewId("audit");
  json findings = json::array();
  // The i-th dimension pairs with the i-th shot, so the count is the smaller of the two: 2
  // dimensions over 5 shots give 2 findings.
  for (size_t i = 0; i < dims.size() && i < shots->size(); ++i) {
    std::string id = c.st.NewId("finding");
    json f = {{"id", id},
              {"auditId", audit},
              {"shotId", (*shots)[i]},
              {"dimension", dims[i]},
              {"message", fmt::format("The {} doesn't match the shot before.", dims[i])}};
    // Each finding is kept as its own thing, carrying auditId; ApplyFixes relies on that to tell
    // an audit's findings from others.
    c.st.movie.things[id] = f;
    findings.push_back(f);
  }
  c.st.movie.things[audit] = {{"id", audit}, {"kind", "continuity"}, {"findings", findings}};
  out.summary = fmt::format("{} in {}. Nothing was changed.", Count(findings.size(), "finding"),
                            Count(shots->size(), "shot"));
  out.data = {{"auditId", audit}, {"findings", findings}};
  return out;
}

Result<Out> AuditConsistency(Ctx& c) {
  auto ch = NeedCharacter(c.st, Str(c.call.in, "characterId"));
  if (!ch) return ch.error();
  Out out;
  // A flat 40 credits, whatever the movie's length; the answer is stored as the audit.
  if (auto paid = Spend(c, out, 40, "audit.consistency"); !paid) return paid.error();
  std::string audit = c.st.NewId("audit");
  out.summary = fmt::format("{}'s face and voice hold steady across the movie.",
                            (**ch)["name"].get<std::string>());
  out.data = {{"auditId", audit},
              {"characterId", (**ch)["id"]},
              {"face", "consistent"},
              {"voice", "consistent"},
              {"expectedChangeAt", List(c.call.in, "expectedChangeAt")}};
  c.st.movie.things[audit] = out.data;
  return out;
}

Result<Out> AuditDiagnose(Ctx& c) {
  auto shot = NeedShot(c.st, Str(c.call.in, "shotId"));
  if (!shot) return shot.error();
  Out out;
  // A flat 8 credits; nothing is stored, and the cause and fix are the same for every shot.
  if (auto paid = Spend(c, out, 8, "audit.diagnose"); !paid) return paid.error();
  out.summary = "Most likely the motion is too fast for the draft model.";
  out.data = {{"shotId", (**shot)["id"]},
              {"symptom", Str(c.call.in, "symptom")},
              {"cause", "draft quality at a fast camera move"},
              {"fix", {{"quality", "standard"}, {"speed", "slow"}}}};
  return out;
}

Result<Out> ApplyFixes(Ctx& c) {
  auto audit = NeedThing(c.st, c.call.ids[0]);
  if (!audit) return audit.error();
  auto ids = List(c.call.in, "findingIds");
  // Every finding is checked, both that it belongs to this audit and that its shot is unlocked,
  // before any charge. One bad id refuses the whole call, with nothing spent or marked.
  for (const auto& id : ids) {
    json* f = c.st.movie.Thing(id);
    if (f == nullptr || (*f)["auditId"] != c.call.ids[0]) {
      return Fail(404, "not_found", fmt::format("{} isn't a finding of {}.", id, c.call.ids[0]),
                  fmt::format("The audit's findings are in its answer."));
    }
    std::string shot = (*f).value("shotId", "");
    if (!shot.empty()) {
      if (Err e = CheckUnlocked(c.st, shot)) return e;
    }
  }
  Out out;
  // Fifteen credits per finding, so 3 findings cost 45.
  if (auto paid = Spend(c, out, 15 * static_cast<int64_t>(ids.size()), "audit.applyFixes"); !paid)
    return paid.error();
  // Findings are marked fixed only after the charge has gone through.
  for (const auto& id : ids) (*c.st.movie.Thing(id))["state"] = "fixed";
  out.summary = fmt::format("Applied {}.", Count(ids.size(), "fix"));
  // Replaces the summary for any count other than one.
  if (ids.size() != 1) out.summary = fmt::format("Applied {} fixes.", ids.size());
  out.data = {{"auditId", c.call.ids[0]}, {"applied", ids}};
  return out;
}

Result<Out> OutfitRotation(Ctx& c) {
  auto shots = ShotsOrAll(c);
  if (!shots) return shots.error();
  Out out;
  // At least 10 credits, then one per shot: 4 shots cost 10, 25 shots cost 25.
  int64_t cost = std::max<int64_t>(10, static_cast<int64_t>(shots->size()));
  if (auto paid = Spend(c, out, cost, "plan.outfitRotation"); !paid) return paid.error();
  json perTarget = json::object();
  for (const auto& id : *shots) {
    const json* shot = c.st.movie.Shot(id);
    const json* scene = c.st.movie.Scene((*shot)["sceneId"].get<std::string>());
    for (const auto& who : (*shot)["cast"]) {
      const json* ch = c.st.movie.Character(who.get<std::string>());
      const json& outfits = (*ch)["outfitIds"];
      if (outfits.empty()) continue;
      // The outfit follows the scene's number modulo the character's outfit count: scene 7 with 3
      // outfits picks outfits[1]. Characters without outfits are skipped above, so the modulus is
      // never zero.
      size_t day = static_cast<size_t>((*scene)["number"].get<int64_t>());
      perTarget[id][who.get<std::string>()] = outfits[day % outfits.size()];
    }
  }
  out.summary = "A new outfit each day. Hand perTarget to `zorv batch create --per-target`.";
  out.data = {{"constraint", Str(c.call.in, "constraint")}, {"perTarget", perTarget}};
  return out;
}

Result<Out> LookFromExemplar(Ctx& c) {
  auto shots = ShotsOrAll(c);
  if (!shots) return shots.error();
  Out out;
  // A flat 5 credits however many shots; the proposal is only returned, never applied.
  if (auto paid = Spend(c, out, 5, "look.fromExemplar"); !paid) return paid.error();
  out.summary = "Proposed settings to read and change; nothing was applied.";
  out.data = {{"exemplar", Str(c.call.in, "exemplar")},
              {"grade", {{"palette", "steel-blue"}, {"contrast", "high"}}},
              {"lens", {{"focalMm", 40}, {"lensClass", "spherical"}}},
              {"lighting", {{"keyLight", "hard sodium"}, {"colorTemperature", "4300K"}}},
              {"targetIds", *shots}};
  return out;
}

Result<Out> BlendInspect(Ctx& c) {
  std::string asset = Str(c.call.in, "assetId");
  // Free, with no Spend; only the asset's existence is checked, and the room described is always
  // the same.
  if (!c.st.assets.count(asset)) return NotFound(asset);
  Out out;
  out.summary = "A room 14 by 11 feet, 9 feet high, with one doorway.";
  out.data = {{"assetId", asset},
              {"room", {{"widthFt", 14}, {"depthFt", 11}, {"heightFt", 9}}},
              {"doorways", json::array({{{"wall", "south"}, {"widthFt", 3}}})},
              {"objects", json::array({{{"name", "fridge"}, {"wall", "north"}}})}};
  return out;
}

Result<Out> CameraPlan(Ctx& c) {
  auto set = NeedSet(c.st, Str(c.call.in, "setId"));
  if (!set) return set.error();
  auto shots = List(c.call.in, "shotIds");
  // Every shot is found, and lock-checked when syncBack is set, before the charge, so no camera is
  // written for a call that is later refused.
  for (const auto& id : shots) {
    if (auto s = NeedShot(c.st, id); !s) return s.error();
    if (c.call.in.value("syncBack", false)) {
      if (Err e = CheckUnlocked(c.st, id)) return e;
    }
  }
  Out out;
  // Three credits per shot, with a minimum of one shot's worth: no shots cost 3, 4 shots cost 12.
  int64_t cost = 3 * std::max<int64_t>(1, static_cast<int64_t>(shots.size()));
  if (auto paid = Spend(c, out, cost, "cameraPlan.derive"); !paid) return paid.error();
  json cameras = json::array();
  for (size_t i = 0; i < shots.size(); ++i) {
    // Positions step 2 feet from 4 feet: the third shot (i = 2) sits 8ft from the north wall.
    json cam = {{"position", fmt::format("{}ft from the north wall", 4 + 2 * i)},
                {"heightFt", "5"},
                {"focalMm", 35}};
    if (c.call.in.value("syncBack", false)) {
      json* shot = c.st.movie.Shot(shots[i]);
      // The copy taken before the merge gives Record its before and after; update merges cam's
      // keys into the shot's existing camera object.
      json before = *shot;
      (*shot)["camera"].update(cam);
      c.st.Record(shots[i], before, *shot, "Camera set from the set's geometry.");
    }
    // shotId is added only after the write-back, so it never lands in the shot's own camera.
    cam["shotId"] = shots[i];
    cameras.push_back(cam);
  }
  out.summary = fmt::format("Camera positions for {}{}.", Count(shots.size(), "shot"),
                            c.call.in.value("syncBack", false) ? ", written to the shots" : "");
  out.data = {{"setId", (**set)["id"]}, {"cameras", cameras}};
  return out;
}

Result<Out> BrollMatch(Ctx& c) {
  auto scene = NeedScene(c.st, Str(c.call.in, "sceneId"));
  if (!scene) return scene.error();
  Out out;
  if (auto paid = Spend(c, out, 6, "broll.match"); !paid) return paid.error();
  json proposals = json::array();
  auto shots = c.st.movie.ShotsOf((**scene)["id"].get<std::string>());
  // Every proposal points after the scene's first shot, or after null when the scene has none.
  json after = shots.empty() ? json(nullptr) : (*shots.front())["id"];
  for (const auto& [id, thing] : c.st.movie.things) {
    // A prefix test on the id: any unplaced thing whose id starts with "broll_" is proposed,
    // whichever scene it came from.
    if (id.rfind("broll_", 0) == 0 && !thing.value("placed", false)) {
      proposals.push_back({{"brollId", id}, {"afterShot", after}, {"score", 0.82}});
    }
  }
  out.summary = fmt::format("{}. Place the ones you want with `zorv broll place`.",
                            Count(proposals.size(), "proposal"));
  out.data = {{"sceneId", (**scene)["id"]}, {"proposals", proposals}};
  return out;
}

// A wide shot has nothing to spare at the sides, so only tighter shots crop to a new shape.
Result<Out> ReframeCheck(Ctx& c) {
  // Nothing is charged. The estimate is reframe.generate's unit price with empty settings times
  // the shots to remake, and spent is 0 with the balance unchanged.
  auto shots = ShotsOrAll(c);
  if (!shots) return shots.error();
  std::string ratio = Str(c.call.in, "aspectRatio");
  json crop = json::array(), regen = json::array(), already = json::array();
  for (const auto& id : *shots) {
    const json* s = c.st.movie.Shot(id);
    // The ratio test comes first, so a wide shot already in the target ratio counts as already,
    // not as a remake.
    if ((*s)["aspectRatio"] == ratio) {
      already.push_back(id);
    } else if ((*s)["camera"].value("shotSize", "") == "wide") {
      regen.push_back(id);
    } else {
      crop.push_back(id);
    }
  }
  int64_t price = UnitCost("reframe.generate", json::object()) * static_cast<int64_t>(regen.size());
  Out out;
  out.summary = fmt::format("{} crop for free; {} need remaking (~{} credits).",
                            Count(crop.size(), "shot"), regen.size(), price);
  out.data = {{"aspectRatio", ratio},
              {"crop", crop},
              {"regen", regen},
              {"already", already},
              {"regenEstimate", price}};
  out.credits = CreditsBlock(price, 0, c.st.balance, c.st.balance);
  return out;
}

}  // namespace

void AddAdviceHandlers(HandlerMap& m) {
  // A free read that returns the stored job as is; the summary falls back to "the engine" when the
  // job names none.
  m["job get"] = [](Ctx& c) -> Result<Out> {
    auto job = NeedThing(c.st, c.call.ids[0]);
    if (!job) return job.error();
    Out out;
    out.summary =
        fmt::format("Job {} ran on {}.", c.call.ids[0], (**job).value("engine", "the engine"));
    out.data = **job;
    return out;
  };
  // The keys are the route commands Run looks up; a key that doesn't match a route's command
  // leaves that route to Generic.
  m["audit continuity"] = AuditContinuity;
  m["audit consistency"] = AuditConsistency;
  m["audit diagnose"] = AuditDiagnose;
  m["audit apply-fixes"] = ApplyFixes;
  m["plan outfit-rotation"] = OutfitRotation;
  m["look from-exemplar"] = LookFromExemplar;
  m["blend inspect"] = BlendInspect;
  m["camera-plan derive"] = CameraPlan;
  m["broll match"] = BrollMatch;
  m["reframe check"] = ReframeCheck;
}

}  // namespace zorv::sandbox
