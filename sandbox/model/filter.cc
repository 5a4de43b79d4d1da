/*
 * Builds shot and scene views that carry timeline positions and their scene's fields, then filters
 * them by the fields of a request. ParseRange reads number ranges, which MatchShots and
 * MatchScenes check against the highest number present before testing each view; they return the
 * indices of matching views plus the flags of ranges that ran past the end. MatchScenes applies
 * shot-only filters by matching shots first. Any error from a range, sequence or beat ends the
 * whole match.
 */
#include "sandbox/model/filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>

#include "base/ascii.h"
#include "base/json_text.h"
#include "sandbox/model/members.h"
#include "sandbox/model/reply.h"

namespace zorv::sandbox {

namespace {

// Upper end of an open span like "60-", and the starting minimum when Lowest scans spans.
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

bool Has(const json& arr, const std::string& v) {
  // A missing or non-array field counts as not holding the value.
  return arr.is_array() && std::find(arr.begin(), arr.end(), v) != arr.end();
}

// Dropping all whitespace lets "50 - 55" parse like "50-55".
std::string Squeeze(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

bool AllDigits(std::string_view s) {
  // Under 18 digits keeps std::stoll inside int64_t; the empty check also refuses a missing bound,
  // as in "-5" or "1,".
  return !s.empty() && s.size() < 18 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Err BadRange(std::string_view typed, std::string_view word) {
  return Fail(400, "invalid_value", fmt::format("{} isn't a {} range.", Quote(typed), word),
              fmt::format("Write {0} ranges like \"50-55\", \"12,19,41\", \"last:4\", or \"60-\" "
                          "for every {0} from 60 on.",
                          word));
}

// Checks a range against the highest number there is: a range that starts past the end is
// refused, one that only runs past it is noted so the caller can warn.
Err CheckReach(const NumberRange& r, int64_t max, std::string_view word, std::string_view flag,
               std::vector<std::string>& clipped) {
  // last: ranges are never refused here. With 40 shots, "50-55" is refused, while "30-45" passes
  // and adds its flag once; an open end never counts as running past.
  if (r.last == 0 && r.Lowest() > max) {
    return Fail(
        400, "range_exceeds_project",
        fmt::format("The movie has {} {}s, so {} {} isn't in it.", max, word, word, r.Lowest()),
        fmt::format("`zorv {} list` shows what there is.", word),
        {{"max", max}, {"asked", r.Lowest()}});
  }
  for (const auto& [lo, hi] : r.spans) {
    if (hi != kOpen && hi > max) {
      clipped.emplace_back(flag);
      break;
    }
  }
  return {};
}

int64_t ActNumber(std::string_view act) {
  int64_t n = 0;
  size_t i = 0;
  // Reads only leading digits: "2A" gives 2, and an act with no leading digit gives -1, which no
  // numeric range holds.
  for (; i < act.size() && act[i] >= '0' && act[i] <= '9'; ++i) n = n * 10 + (act[i] - '0');
  return i == 0 ? -1 : n;
}

// The highest number among shots or scenes; deletions without renumbering leave gaps, so it
// can be above the count.
int64_t Highest(const std::vector<json>& things) {
  int64_t max = 0;
  for (const auto& t : things) max = std::max(max, t.value("number", int64_t{0}));
  return max;
}

}  // namespace

bool NumberRange::Has(int64_t n, int64_t max) const {
  // last:N holds the N highest numbers up to max: max 40 and last 4 hold 37 to 40.
  if (last > 0) return n > max - last && n <= max;
  for (const auto& [lo, hi] : spans) {
    if (n >= lo && n <= hi) return true;
  }
  return false;
}

int64_t NumberRange::Lowest() const {
  if (last > 0 || spans.empty()) return 1;
  int64_t low = kOpen;
  for (const auto& s : spans) low = std::min(low, s.first);
  return low;
}

Result<NumberRange> ParseRange(std::string_view typed, std::string_view word) {
  std::string s = Squeeze(typed);
  // The plural goes first, so "shots12" loses the whole word instead of leaving "s12".
  for (std::string w : {std::string(word) + "s", std::string(word)}) {
    if (s.rfind(w, 0) == 0) {
      s = s.substr(w.size());
      break;
    }
  }
  NumberRange r;
  if (s.rfind("last:", 0) == 0) {
    std::string n = s.substr(5);
    if (!AllDigits(n) || std::stoll(n) == 0) return BadRange(typed, word);
    r.last = std::stoll(n);
    return r;
  }
  size_t start = 0;
  // The <= lets a trailing empty item be read and refused; "12,19-" gives spans 12 to 12 and 19 to
  // kOpen.
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string item =
        s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = item.find('-');
    std::string lo = item.substr(0, dash);
    std::string hi = dash == std::string::npos ? lo : item.substr(dash + 1);
    if (!AllDigits(lo) || (!hi.empty() && !AllDigits(hi))) return BadRange(typed, word);
    int64_t a = std::stoll(lo), b = hi.empty() ? kOpen : std::stoll(hi);
    // Zero and reversed spans such as "55-50" are refused.
    if (a == 0 || b < a) return BadRange(typed, word);
    r.spans.emplace_back(a, b);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return r;
}

bool ActInRange(std::string_view act, std::string_view range) {
  std::string s = Squeeze(range);
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string item =
        s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = item.find('-');
    // A numeric span compares the act's leading number, so "2-3" holds 2A and 3; an item that is
    // neither numeric nor equal to the act under EqualFoldASCII just doesn't match, with no error.
    if (dash != std::string::npos && AllDigits(item.substr(0, dash)) &&
        AllDigits(item.substr(dash + 1))) {
      int64_t n = ActNumber(act);
      if (n >= std::stoll(item.substr(0, dash)) && n <= std::stoll(item.substr(dash + 1)))
        return true;
    } else if (AllDigits(item)) {
      // A bare act number takes in its lettered parts too: act 2 holds 2A.
      if (ActNumber(act) == std::stoll(item)) return true;
    } else if (EqualFoldASCII(item, act)) {
      return true;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

std::vector<json> ShotViews(const Movie& m) {
  std::vector<json> out;
  // Positions run in shot order: durations 4000 and 6000 put the second shot at 4000 to 10000 ms;
  // a missing durationMs counts as 0.
  int64_t at = 0;
  for (const auto& shot : m.shots) {
    json v = shot;
    // A shot whose scene isn't found keeps no scene fields.
    if (const json* sc = m.Scene(shot["sceneId"].get<std::string>())) {
      v["sceneNumber"] = (*sc)["number"];
      for (const char* k : {"act", "timeOfDay", "interiorExterior", "setId", "location"}) {
        v[k] = (*sc)[k];
      }
    }
    int64_t d = shot.value("durationMs", int64_t{0});
    v["startMs"] = at;
    v["endMs"] = at + d;
    v["lockState"] = "unlocked";
    at += d;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<json> SceneViews(const Movie& m) {
  std::map<std::string, int64_t> dur, start, count;
  int64_t at = 0;
  for (const auto& shot : m.shots) {
    std::string id = shot["sceneId"];
    // A scene starts where its first shot does and ends its summed duration later, even when its
    // shots aren't contiguous.
    if (!start.count(id)) start[id] = at;
    ++count[id];
    int64_t d = shot.value("durationMs", int64_t{0});
    dur[id] += d;
    at += d;
  }
  std::vector<json> out;
  for (const auto& sc : m.scenes) {
    json v = sc;
    std::string id = sc["id"];
    v["durationMs"] = dur[id];
    // A scene with no shots gets duration 0, shot count 0 and a start at the movie's total length.
    v["startMs"] = start.count(id) ? start[id] : at;
    v["endMs"] = v["startMs"].get<int64_t>() + dur[id];
    v["shotCount"] = count[id];
    v["lockState"] = "unlocked";
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// The filters both kinds share, tested against one view (a shot or a scene).
Result<bool> SharedPass(const Movie& m, const json& v, const json& in, const json& sceneView) {
  // The sequence filter goes by the scene's id, so a shot passes when its scene is in the
  // sequence; an unknown name fails the whole match.
  std::string seq = Str(in, "sequence");
  if (!seq.empty()) {
    auto it = m.sequences.find(seq);
    if (it == m.sequences.end()) {
      return Fail(404, "not_found", fmt::format("There's no sequence called {}.", Quote(seq)),
                  "Sequences in this movie: \"the chase\", \"the morning after\".");
    }
    const auto& ids = it->second;
    if (std::find(ids.begin(), ids.end(), sceneView["id"].get<std::string>()) == ids.end())
      return false;
  }
  std::string act = Str(in, "actRange");
  // The act is read from the scene view, which MatchShots builds from the shot's scene.
  if (!act.empty() && !ActInRange(sceneView.value("act", ""), act)) return false;
  for (const char* k : {"timeOfDay", "interiorExterior", "setId", "lockState"}) {
    std::string want = Str(in, k);
    // On a shot view, timeOfDay, interiorExterior and setId are the ones ShotViews copied from its
    // scene.
    if (!want.empty() && v.value(k, "") != want) return false;
  }
  // Every castIncludes name must be present and no castExcludes name may be; tags and excludeTags
  // work the same way.
  for (const auto& c : List(in, "castIncludes")) {
    if (!Has(v["cast"], c)) return false;
  }
  for (const auto& c : List(in, "castExcludes")) {
    if (Has(v["cast"], c)) return false;
  }
  for (const auto& t : List(in, "tags")) {
    if (!Has(v["tags"], t)) return false;
  }
  for (const auto& t : List(in, "excludeTags")) {
    if (Has(v["tags"], t)) return false;
  }
  std::string since = Str(in, "changedSince");
  // Compared as text, and a view without changedAt compares as empty, so it fails any set
  // changedSince.
  if (!since.empty() && v.value("changedAt", "") < since) return false;
  auto span = List(in, "timelineRangeMs");
  if (in.contains("timelineRangeMs") && !in["timelineRangeMs"].is_null()) {
    // Present but not two plain numbers is an error rather than a skipped filter.
    if (span.size() != 2 || !AllDigits(span[0]) || !AllDigits(span[1])) {
      return Fail(400, "invalid_value", "--timeline-range-ms takes a start and an end.",
                  "Give two numbers of milliseconds: \"0,90000\" for the first 90 seconds.");
    }
    int64_t a = std::stoll(span[0]), b = std::stoll(span[1]);
    // Keeps views that overlap the window, ends excluded: with "0,90000", a shot at 85000 to 95000
    // passes and one at 90000 to 95000 doesn't.
    if (!(v["startMs"].get<int64_t>() < b && v["endMs"].get<int64_t>() > a)) return false;
  }
  return true;
}

bool AssetPass(const Movie& m, const json& shot, const std::string& state) {
  if (state == "noFirstFrame") return !shot.value("hasFirstFrame", false);
  if (state == "hasFirstFrame") return shot.value("hasFirstFrame", false);
  if (state == "noMocap") return !shot.value("hasMocap", false);
  if (state == "noLora") {
    for (const auto& c : shot["cast"]) {
      const json* ch = m.Character(c.get<std::string>());
      // noLora passes when any cast member is a found character whose hasLora is false or missing;
      // cast not found as characters are ignored.
      if (ch != nullptr && !ch->value("hasLora", false)) return true;
    }
    return false;
  }
  return true;
}

// Names the filters that only shots carry; any of them makes MatchScenes go through matching
// shots.
bool AnyShotOnly(const json& in) {
  for (const char* k : {"shotRange", "beat", "primaryFocus", "renderState", "assetState",
                        "approvalState", "renderStyle", "aspectRatio"}) {
    if (!Str(in, k).empty()) return true;
  }
  return false;
}

}  // namespace

Result<Matched> MatchShots(const Movie& m, const std::vector<json>& shots, const json& in) {
  Matched out;
  std::optional<NumberRange> shotRange, sceneRange;
  if (std::string r = Str(in, "shotRange"); !r.empty()) {
    auto p = ParseRange(r, "shot");
    if (!p) return p.error();
    // Ranges are checked before any shot is looked at, so a bad or out-of-reach range fails even
    // when nothing would match.
    if (Err e = CheckReach(*p, Highest(shots), "shot", "shotRange", out.clipped)) return e;
    shotRange = *p;
  }
  if (std::string r = Str(in, "sceneRange"); !r.empty()) {
    auto p = ParseRange(r, "scene");
    if (!p) return p.error();
    if (Err e = CheckReach(*p, Highest(m.scenes), "scene", "sceneRange", out.clipped)) return e;
    sceneRange = *p;
  }
  std::string beat = Str(in, "beat");
  const std::vector<std::string>* beatShots = nullptr;
  if (!beat.empty()) {
    auto it = m.beats.find(beat);
    if (it == m.beats.end()) {
      return Fail(404, "not_found", fmt::format("There's no story beat called {}.", Quote(beat)),
                  "Beats in this movie: \"the reveal\", \"the note\".");
    }
    beatShots = &it->second;
  }
  const int64_t maxShot = Highest(shots);
  const int64_t maxScene = Highest(m.scenes);
  for (size_t i = 0; i < shots.size(); ++i) {
    const json& v = shots[i];
    if (shotRange && !shotRange->Has(v["number"].get<int64_t>(), maxShot)) continue;
    // A shot without a sceneNumber is tested as number 0.
    if (sceneRange && !sceneRange->Has(v.value("sceneNumber", int64_t{0}), maxScene)) continue;
    if (beatShots && std::find(beatShots->begin(), beatShots->end(), v["id"].get<std::string>()) ==
                         beatShots->end())
      continue;
    bool pass = true;
    for (const char* k :
         {"primaryFocus", "renderState", "approvalState", "renderStyle", "aspectRatio"}) {
      std::string want = Str(in, k);
      if (!want.empty() && v.value(k, "") != want) pass = false;
    }
    std::string asset = Str(in, "assetState");
    if (!pass || (!asset.empty() && !AssetPass(m, v, asset))) continue;
    const json* sc = m.Scene(v["sceneId"].get<std::string>());
    // Scene fields for SharedPass: just the id and act, or an empty object when the scene isn't
    // found.
    json sceneView = sc ? json{{"id", (*sc)["id"]}, {"act", (*sc)["act"]}} : json::object();
    auto shared = SharedPass(m, v, in, sceneView);
    if (!shared) return shared.error();
    if (*shared) out.index.push_back(i);
  }
  return out;
}

Result<Matched> MatchScenes(const Movie& m, const std::vector<json>& scenes,
                            const std::vector<json>& shots, const json& in) {
  Matched out;
  std::optional<NumberRange> sceneRange;
  if (std::string r = Str(in, "sceneRange"); !r.empty()) {
    auto p = ParseRange(r, "scene");
    if (!p) return p.error();
    if (Err e = CheckReach(*p, Highest(scenes), "scene", "sceneRange", out.clipped)) return e;
    sceneRange = *p;
  }
  std::set<std::string> holding;
  const bool viaShots = AnyShotOnly(in);
  if (viaShots) {
    json shotIn = in;
    // The scene range is applied to scenes below, so the shot pass doesn't apply or flag it a
    // second time.
    shotIn.erase("sceneRange");
    auto hits = MatchShots(m, shots, shotIn);
    if (!hits) return hits.error();
    // A scene qualifies when at least one of its shots passes every shot and shared filter.
    for (size_t i : hits->index) holding.insert(shots[i]["sceneId"].get<std::string>());
    for (auto& c : hits->clipped) out.clipped.push_back(c);
  }
  for (size_t i = 0; i < scenes.size(); ++i) {
    const json& v = scenes[i];
    if (sceneRange && !sceneRange->Has(v["number"].get<int64_t>(), Highest(scenes))) continue;
    if (viaShots && !holding.count(v["id"].get<std::string>())) continue;
    // A scene view serves as its own scene view, as it carries id and act.
    auto shared = SharedPass(m, v, in, v);
    if (!shared) return shared.error();
    if (*shared) out.index.push_back(i);
  }
  return out;
}

}  // namespace zorv::sandbox
