/*
 * Builds and serves the sandbox State. SeedState assembles the seeded movie, people, history,
 * batch, selection, plan and assets, then sets per-prefix counters so NewId continues after the
 * seeded ids. Projects, orgs and locks are found by linear scan, and shot and scene views get
 * their lock state here. Record and Charge are where every change, version and credit movement is
 * appended. Project::From reads back what Project::JSON writes, and SetKnobs checks a whole knob
 * object before applying any of it.
 */
#include "sandbox/model/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <iterator>

#include "base/json_text.h"
#include "routes/id_kinds.h"
#include "sandbox/model/filter.h"
#include "sandbox/model/reply.h"

namespace zorv::sandbox {

namespace {

// Both lifetimes are one hour in seconds, compared against createdAt by the Expired methods.
constexpr std::time_t kSelectionLifeSeconds = 3600;
constexpr std::time_t kPlanLifeSeconds = 3600;

void SeedPeople(State& s) {
  s.projects = {{.id = std::string(kMainProject),
                 .title = "The Long Night",
                 .kind = "movie",
                 .aspectRatio = "16:9",
                 .renderStyle = "cinematic",
                 .orgId = std::string(kMainOrg),
                 .targetDurationMin = 95},
                {.id = "proj_01H8N5",
                 .title = "Paper Moons",
                 .kind = "series",
                 .aspectRatio = "9:16",
                 .renderStyle = "animated",
                 .orgId = std::string(kMainOrg),
                 .targetDurationMin = 12}};
  s.orgs = {{std::string(kMainOrg), "Sandbox Studio", "studio"},
            {"org_01H8N5", "Night Shift Films", "indie"}};
  const std::string org(kMainOrg);
  s.members = {{"mem_01H8N4", "Dana Reyes", "owner", org},
               {"mem_01H8N5", "Sam Okafor", "editor", org},
               {"mem_01H8N6", "Lee Park", "viewer", org}};
}

void SeedHistory(State& s) {
  s.ledger = {{"2026-05-02T10:00:00Z", "shot.render", "batch_01H8N4", std::string(kMainProject),
               "Dana Reyes", -300},
              {"2026-05-03T12:00:00Z", "firstFrame.generate", "job_01H8N4",
               std::string(kMainProject), "Sam Okafor", -48}};
  // This needs the movie seeded first and at least twelve shots, since shots[11] is read below.
  // The earlier version drops "posture", so the change and its two versions differ in that one
  // member.
  const json& shot = s.movie.shots.front();
  json before = shot;
  before.erase("posture");
  s.versions = {{"ver_01H8N4", shot["id"], "2026-05-01T10:00:00Z", "script import", before},
                {"ver_01H8N5", shot["id"], "2026-05-02T10:00:00Z", "change_01H8N4", shot}};
  s.changes.push_back({.id = "change_01H8N4",
                       .targetId = shot["id"],
                       .targetKind = "shot",
                       .summary = "Shot 1: Jane is now standing.",
                       .actor = "Dana Reyes",
                       .at = "2026-05-02T10:00:00Z",
                       .versionId = "ver_01H8N5",
                       .before = before,
                       .after = shot});
  // appliesToAgent is true, so LockOn finds this lock with agentOnly set as well as without it.
  s.locks.push_back({.id = "lock_01H8N4",
                     .targets = {{LockKind::kShot, s.movie.shots[11]["id"]}},
                     .appliesToAgent = true,
                     .createdAt = "2026-05-04T08:00:00Z",
                     .by = "Dana Reyes"});
}

void SeedWork(State& s) {
  std::vector<std::string> targets;
  for (int i = 0; i < 12; ++i) targets.push_back(SeedId("shot", i));
  // Items 0 to 9 end done and 10 and 11 failed, matching the completed-with-failures state. spent
  // is 12 items × 25 = 300, the same 300 the seeded ledger charges for this batch.
  Batch b = Batch::Over(targets, 0);
  for (size_t i = 0; i < b.items.size(); ++i) {
    b.items[i].result = i < 10 ? ItemResult::kDone : ItemResult::kFailed;
  }
  b.id = "batch_01H8N4";
  b.operation = "shot.render";
  b.state = BatchState::kCompletedWithFailures;
  b.createdAt = "2026-05-02T10:00:00Z";
  b.unitCost = 25;
  b.spent = 300;
  b.params = {{"quality", "standard"}};
  b.lastTick = Clock::now();
  s.batches[b.id] = b;

  std::vector<std::string> ids;
  // The permanent selection holds the first scene's shots, in shot order.
  for (const auto& shot : s.movie.shots) {
    if (shot["sceneId"] == SeedId("scene", 0)) ids.push_back(shot["id"]);
  }
  s.selections["sel_01H8N4"] = {.id = "sel_01H8N4", .kind = "shot", .ids = ids, .permanent = true};
  s.plans["plan_01H8N4"] = {.id = "plan_01H8N4",
                            .operation = "shot.render",
                            .targetIds = {SeedId("shot", 0)},
                            .params = {{"quality", "draft"}},
                            .estimate = 10,
                            .confirmToken = "tok_01H8N4",
                            .permanent = true};
}

void SeedAssets(State& s) {
  // Seeded assets keep their bytes in memory, so sizeBytes is taken from the byte count and they
  // start "ready".
  auto add = [&](const char* id, const char* name, const char* type, const char* kind,
                 std::string bytes) {
    Asset a;
    a.id = id;
    a.filename = name;
    a.contentType = type;
    a.kind = kind;
    a.state = "ready";
    a.sizeBytes = static_cast<int64_t>(bytes.size());
    a.content = std::move(bytes);
    s.assets[a.id] = a;
  };
  add("asset_01H8N4", "kitchen-ref.png", "image/png", "reference", TinyPNG());
  add("asset_01H8N5", "jane-face.png", "image/png", "face", TinyPNG());
  // Unlike the two above, this asset has no content and sizeBytes stays 0; only the big flag marks
  // it.
  Asset big;
  big.id = "asset_big";
  big.filename = "big.bin";
  big.contentType = "application/octet-stream";
  big.kind = "test";
  big.state = "ready";
  big.big = true;
  s.assets[big.id] = big;
}

}  // namespace

std::string State::NewId(std::string_view prefix) {
  // A prefix seen for the first time starts at 0. The post-increment hands out the current number,
  // then advances: with counters["proj"] at 2, NewId("proj") returns SeedId("proj", 2) and leaves
  // 3.
  int& n = counters[std::string(prefix)];
  return SeedId(prefix, n++);
}

std::vector<json> State::ShotViews() const {
  auto views = sandbox::ShotViews(movie);
  for (auto& v : views) {
    // Any covering lock counts here, including locks that do not bind the agent; views with no
    // covering lock keep whatever lockState they came with.
    if (LockOn(v["id"].get<std::string>(), false)) v["lockState"] = "locked";
  }
  return views;
}

std::vector<json> State::SceneViews() const {
  auto views = sandbox::SceneViews(movie);
  for (auto& v : views) {
    if (LockOn(v["id"].get<std::string>(), false)) v["lockState"] = "locked";
  }
  return views;
}

const Lock* State::LockOn(std::string_view id, bool agentOnly) const {
  // The first match in the order of the locks vector wins. With agentOnly set, locks that do not
  // apply to the agent are skipped.
  for (const auto& lock : locks) {
    if (agentOnly && !lock.appliesToAgent) continue;
    if (lock.Covers(movie, id)) return &lock;
  }
  return nullptr;
}

const Project* State::FindProject(std::string_view id) const {
  // The first project with the id wins; the non-const overload below scans the same way.
  for (const auto& p : projects) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

Project* State::FindProject(std::string_view id) {
  for (auto& p : projects) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const Org* State::FindOrg(std::string_view id) const {
  for (const auto& o : orgs) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

std::string State::Record(std::string_view targetId, json before, json after, std::string summary,
                          std::string batchId) {
  // Each change uses one new change id, one new version id and one timestamp, shared by the
  // version and the change so they can be matched.
  std::string changeId = NewId("change");
  std::string versionId = NewId("ver");
  std::string now = NowRFC3339();
  // The version keeps only the after copy; the change keeps both, and points at the version by
  // versionId.
  versions.push_back({versionId, std::string(targetId), now, changeId, after});
  changes.push_back({.id = changeId,
                     .targetId = std::string(targetId),
                     .targetKind = KindOf(targetId),
                     .summary = std::move(summary),
                     .actor = batchId.empty() ? "you" : "ZORV",
                     .at = now,
                     .versionId = versionId,
                     .before = std::move(before),
                     .after = std::move(after),
                     .batchId = std::move(batchId)});
  return changeId;
}

void State::Charge(int64_t amount, std::string operation, std::string ref) {
  // A positive amount is a charge: Charge(25, …) takes a balance of 1000 to 975 and logs -25. The
  // entry is filed under the current project and a fixed member.
  balance -= amount;
  ledger.push_back(
      {NowRFC3339(), std::move(operation), std::move(ref), project, "Dana Reyes", -amount});
}

json LedgerEntry::JSON() const {
  return {{"at", at},         {"operation", operation}, {"ref", ref}, {"projectId", projectId},
          {"member", member}, {"amount", amount}};
}

json Project::JSON() const {
  // The named members are written over a copy of more, so a same-named key in more is replaced.
  json j = more;
  j.update({{"id", id},
            {"title", title},
            {"kind", kind},
            {"aspectRatio", aspectRatio},
            {"renderStyle", renderStyle},
            {"targetDurationMin", targetDurationMin},
            {"orgId", orgId}});
  // seed appears only when set. copiedFrom and deep appear only together, so deep is sent for
  // copies alone.
  if (!seed.empty()) j["seed"] = seed;
  if (!copiedFrom.empty()) {
    j["copiedFrom"] = copiedFrom;
    j["deep"] = deep;
  }
  return j;
}

Project Project::From(const json& j) {
  // Missing or non-string members read as empty strings, so From never throws on wrong types.
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Project p{.id = text("id"),
            .title = text("title"),
            .kind = text("kind"),
            .aspectRatio = text("aspectRatio"),
            .renderStyle = text("renderStyle"),
            .orgId = text("orgId"),
            .seed = text("seed"),
            .copiedFrom = text("copiedFrom")};
  // Only an integer is taken: 95.0 or "95" leaves the default 0.
  if (auto it = j.find("targetDurationMin"); it != j.end() && it->is_number_integer()) {
    p.targetDurationMin = it->get<int64_t>();
  }
  if (auto it = j.find("deep"); it != j.end() && it->is_boolean()) p.deep = it->get<bool>();
  // Every member outside the ten named ones goes to more. From(p.JSON()) therefore gives back p
  // whenever p's more holds none of those ten keys.
  for (const auto& [key, value] : j.items()) {
    static const char* const kNamed[] = {
        "id",   "title",      "kind", "aspectRatio", "renderStyle", "orgId", "targetDurationMin",
        "seed", "copiedFrom", "deep"};
    if (std::find(std::begin(kNamed), std::end(kNamed), key) == std::end(kNamed)) {
      p.more[key] = value;
    }
  }
  return p;
}

bool Selection::Expired(std::time_t now) const {
  // The comparison is strict: at exactly 3600 seconds old a selection is still good, and at 3601
  // it has expired. A permanent one never expires.
  return !permanent && now - createdAt > kSelectionLifeSeconds;
}

bool Plan::Expired(std::time_t now) const {
  return !permanent && now - createdAt > kPlanLifeSeconds;
}

json Org::JSON() const { return {{"id", id}, {"name", name}, {"plan", plan}}; }

json Member::JSON() const { return {{"id", id}, {"name", name}, {"role", role}, {"orgId", orgId}}; }

State SeedState(int64_t credits) {
  State s;
  // The movie must come first, because SeedHistory and SeedWork read its shots. The credits become
  // the starting balance.
  s.movie = SeedMovie();
  s.balance = credits;
  SeedPeople(s);
  SeedHistory(s);
  SeedWork(s);
  SeedAssets(s);
  // Ids handed out later continue after the seeded ones.
  s.counters = {{"shot", static_cast<int>(s.movie.shots.size())},
                {"scene", static_cast<int>(s.movie.scenes.size())},
                {"set", static_cast<int>(s.movie.sets.size())},
                {"proj", 2},
                {"org", 2},
                {"mem", 3},
                {"change", 1},
                {"ver", 2},
                {"lock", 1},
                {"batch", 1},
                {"sel", 1},
                {"plan", 1},
                {"tok", 1},
                {"asset", 2},
                {"outfit", 2},
                {"line", 1},
                {"broll", 1},
                {"job", 1},
                {"audit", 1},
                {"finding", 2},
                {"actor", 3},
                {"obj", 1}};
  return s;
}

std::string KindOf(std::string_view id) {
  const routes::IDKind* kind = routes::IDKindOfID(id);
  // An id whose prefix is not a known kind gives "", which Record then stores as the change's
  // targetKind.
  return kind != nullptr ? std::string(kind->noun) : "";
}

Err SetKnobs(Knobs& k, std::string_view body) {
  // Parsing does not throw; malformed text comes back discarded and is refused the same way as a
  // non-object.
  json in = json::parse(body, nullptr, false);
  if (in.is_discarded() || !in.is_object()) {
    return Fail(400, "invalid_body", "Knobs are a JSON object.",
                "For example {\"downloadStatus\":410}.");
  }
  // All edits go to a copy, so a bad key anywhere leaves k exactly as it was.
  Knobs next = k;
  auto num = [](const json& v, int64_t* out) {
    if (!v.is_number_integer()) return false;
    *out = v.get<int64_t>();
    return true;
  };
  for (const auto& [key, v] : in.items()) {
    int64_t n = 0;
    bool ok = true;
    // ok records whether a known key's value passed its check. For "downloadStatus": "x", ok
    // becomes false, the later branches fail on the key name, and the loop ends in invalid_value.
    // An unknown key leaves ok true and hits unknown_parameter.
    if (key == "downloadStatus" && (ok = num(v, &n))) {
      next.downloadStatus = static_cast<int>(n);
    } else if (key == "uploadStatus" && (ok = num(v, &n))) {
      next.uploadStatus = static_cast<int>(n);
    } else if (key == "breakDownloadAfter" && (ok = num(v, &n))) {
      next.breakDownloadAfter = n;
    } else if (key == "largeFileBytes" && (ok = num(v, &n) && n >= 0)) {
      next.largeFileBytes = n;
    } else if (key == "latencyMs" && (ok = num(v, &n) && n >= 0 && n <= 600000)) {
      next.latencyMs = static_cast<int>(n);
    } else if (key == "linkDelayMs" && (ok = num(v, &n) && n >= 0 && n <= 10000)) {
      next.linkDelayMs = static_cast<int>(n);
    } else if (key == "failNext" && (ok = v.is_object())) {
      // An empty object defaults to failing the next 1 call with 500. status must be 400..599,
      // count at least 0, and code, when present, a string; failCode is "" without one.
      int64_t status = 500, count = 1;
      if (v.contains("status")) ok = num(v["status"], &status) && status >= 400 && status < 600;
      if (ok && v.contains("count")) ok = num(v["count"], &count) && count >= 0;
      if (ok && v.contains("code")) ok = v["code"].is_string();
      next.failStatus = static_cast<int>(status);
      next.failCount = static_cast<int>(count);
      next.failCode = ok && v.contains("code") ? v["code"].get<std::string>() : "";
    } else if (ok) {
      return Fail(400, "unknown_parameter", fmt::format("There's no knob {}.", Quote(key)),
                  "Knobs: downloadStatus, uploadStatus, breakDownloadAfter, largeFileBytes, "
                  "failNext, latencyMs, linkDelayMs.");
    }
    if (!ok) return Fail(400, "invalid_value", fmt::format("The knob {} has the wrong type.", key));
  }
  // The knobs change only after every key has passed.
  k = next;
  return {};
}

json KnobsJSON(const Knobs& k) {
  // The three flat fail fields are reported together as a nested failNext object, under the same
  // names SetKnobs reads.
  return {{"downloadStatus", k.downloadStatus},
          {"uploadStatus", k.uploadStatus},
          {"breakDownloadAfter", k.breakDownloadAfter},
          {"largeFileBytes", k.largeFileBytes},
          {"latencyMs", k.latencyMs},
          {"linkDelayMs", k.linkDelayMs},
          {"failNext", {{"status", k.failStatus}, {"code", k.failCode}, {"count", k.failCount}}}};
}

}  // namespace zorv::sandbox
