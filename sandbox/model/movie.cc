/*
 * Builds the seeded sample movie and the fixed catalogues beside it, and gives the lookups and
 * reordering that work on a Movie. SeedMovie lays down sets and characters, then five scenes of
 * twelve shots, deriving each shot's states, tags, cast and sizes from its number by modular
 * rules. It then adds sequences, beats and loose things. Seeded ids come from SeedId, so each can
 * be recomputed from its kind and zero-based index. Renumber sorts shots into scene order before
 * numbering both lists from 1.
 */
#include "sandbox/model/movie.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorv::sandbox {

namespace {

// The ten numerals and every letter except I, L, O and U, so a character's index is its digit
// value.
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// N sits at index 21, so this is 676, and SeedId adds the index to it.
constexpr int kFirstSeed = 21 * 32 + 4;  // "N4"
constexpr int kShotsPerScene = 12;

// Returns the first element whose id matches, or null. Every element must hold a string id,
// because get_ref throws for any other type.
json* FindIn(std::vector<json>& v, std::string_view id) {
  for (auto& x : v) {
    if (x["id"].get_ref<const std::string&>() == id) return &x;
  }
  return nullptr;
}

const json* FindIn(const std::vector<json>& v, std::string_view id) {
  for (const auto& x : v) {
    if (x["id"].get_ref<const std::string&>() == id) return &x;
  }
  return nullptr;
}

// set is an index handed to SeedId("set", …). cast needs at least two entries because ShotCast
// reads the second one.
struct SceneSeed {
  const char* heading;
  const char* act;
  const char* timeOfDay;
  const char* interiorExterior;
  int set;
  std::vector<const char*> cast;
  const char* text;
};

// Built once, on the first call. The order here is the scene order, and a scene's position fixes
// its shot numbers.
const std::vector<SceneSeed>& SceneSeeds() {
  static const std::vector<SceneSeed> kSeeds = {
      {"INT. KITCHEN - NIGHT",
       "1",
       "night",
       "interior",
       0,
       {"char_jane", "char_alex"},
       "Jane makes coffee nobody asked for while Alex pretends to sleep at the table."},
      {"INT. DINER - DAWN",
       "1",
       "dawn",
       "interior",
       1,
       {"char_jane", "char_kaito"},
       "Jane waits alone in the diner until Kaito slides into the booth."},
      {"EXT. PARKING LOT - NIGHT",
       "2",
       "night",
       "exterior",
       2,
       {"char_alex", "char_kaito", "char_mara"},
       "Mara's car won't start. Alex and Kaito run for it anyway."},
      {"EXT. ROOFTOP - DUSK",
       "2",
       "dusk",
       "exterior",
       3,
       {"char_jane", "char_alex", "char_mara"},
       "On the roof, the three of them watch the city lights come on."},
      {"INT. KITCHEN - DAY",
       "2A",
       "day",
       "interior",
       0,
       {"char_jane", "char_ruth"},
       "Ruth finds the coffee cold and the note on the fridge."},
  };
  return kSeeds;
}

// A null actor becomes a null castingActorId. The other actor ids match those in DigitalActors.
json SeedCharacters() {
  auto c = [](const char* id, const char* name, const char* role, bool lora, bool mocap,
              const char* actor) {
    return json{{"id", id},
                {"name", name},
                {"role", role},
                {"castingActorId", actor ? json(actor) : json(nullptr)},
                {"hasLora", lora},
                {"hasMocap", mocap},
                {"sheetAssetIds", json::array()},
                {"outfitIds", json::array()},
                {"defaultOutfitId", nullptr},
                {"appearance", json::object()},
                {"voice", json::object()}};
  };
  json all = json::array({c("char_jane", "Jane", "lead", true, true, "actor_01H8N4"),
                          c("char_alex", "Alex", "lead", true, false, "actor_01H8N5"),
                          c("char_kaito", "Kaito", "supporting", false, true, "actor_01H8N6"),
                          c("char_mara", "Mara", "supporting", false, false, nullptr),
                          c("char_ruth", "Ruth", "minor", true, false, nullptr)});
  // Only the first character gets a sheet, outfits and an appearance. Its outfit ids are the
  // outfit things that SeedThings stores.
  all[0]["sheetAssetIds"] = {"asset_01H8N5"};
  all[0]["outfitIds"] = {"outfit_01H8N4", "outfit_01H8N5"};
  all[0]["defaultOutfitId"] = "outfit_01H8N4";
  all[0]["appearance"] = {{"age", "34"}, {"hair", "dark, shoulder length"}};
  return all;
}

json SeedSets() {
  // Set n's id is SeedId("set", n), so set 0 is set_01H8N4, which scenes 1 and 5 share.
  auto s = [](int n, const char* name, const char* alias) {
    return json{
        {"id", SeedId("set", n)},      {"name", name}, {"alias", alias}, {"objects", json::array()},
        {"references", json::array()}, {"prompt", ""}};
  };
  json all = json::array({s(0, "Kitchen", "the old kitchen"), s(1, "Diner", "the diner"),
                          s(2, "Parking lot", "the parking lot"), s(3, "Rooftop", "the rooftop")});
  all[0]["objects"] = {{{"id", "obj_01H8N4"},
                        {"name", "fridge"},
                        {"wall", "north"},
                        {"offsetFt", "4"},
                        {"dimensions", {{"widthFt", 3}, {"depthFt", 2.5}}}}};
  return all;
}

// Cycles with the shot's place j in its scene. j%4 of 0 takes the whole scene cast, 1 the first
// name, 2 the second, and 3 the first and last. For a three-name cast, j = 3 gives the first and
// third. add drops repeats, so a two-name cast at j%4 of 3 still lists each name once.
std::vector<std::string> ShotCast(const SceneSeed& sc, int j) {
  std::vector<std::string> cast;
  auto add = [&](const char* id) {
    if (std::find(cast.begin(), cast.end(), id) == cast.end()) cast.emplace_back(id);
  };
  switch (j % 4) {
    case 0:
      for (const char* id : sc.cast) add(id);
      break;
    case 1:
      add(sc.cast.front());
      break;
    case 2:
      add(sc.cast[1]);
      break;
    default:
      add(sc.cast.front());
      add(sc.cast.back());
  }
  return cast;
}

json SeedShot(const SceneSeed& sc, const std::string& sceneId, int sceneIndex, int j) {
  // k is the zero-based place in the whole movie and n the shot number: scene index 2 with j 0
  // gives k 24 and n 25.
  const int k = sceneIndex * kShotsPerScene + j;
  const int n = k + 1;
  auto cast = ShotCast(sc, j);
  // The tests run in order, so 35 is failed rather than stale and 10 is stale even though it is at
  // most 20. Only the remaining shots up to 20 are rendered.
  std::string render = n % 7 == 0   ? "failed"
                       : n % 5 == 0 ? "stale"
                       : n <= 20    ? "rendered"
                                    : "unrendered";
  // Rejection comes first (11, 22, 33). Approval needs a rendered shot on a multiple of 3, so 3 is
  // approved, but 21 is failed and stays unreviewed.
  std::string approval = n % 11 == 0                            ? "rejected"
                         : (render == "rendered" && n % 3 == 0) ? "approved"
                                                                : "unreviewed";
  json tags = json::array();
  if (n % 6 == 0) tags.push_back("for review");
  if (n % 10 == 1) tags.push_back("hero");
  // Scene index 2 is the third scene, so its first three shots, 25 to 27, are tagged vfx.
  if (sceneIndex == 2 && j < 3) tags.push_back("vfx");
  std::string aspect = n >= 58 ? "9:16" : n == 33 ? "2.39:1" : "16:9";
  std::string what = j % 3 == 0 ? "wide" : j % 3 == 1 ? "medium" : "close-up";
  // Duration is 2000 plus a multiple of 100 below 4000: n = 1 gives 733, cut to 700, for 2700, and
  // n = 2 gives 1466, for 3400. Only shots with j%3 of 0 get a speaker and a dialogue line.
  // Close-ups take the 85 mm lens.
  json shot = {
      {"id", SeedId("shot", k)},
      {"number", n},
      {"sceneId", sceneId},
      {"cast", cast},
      {"speaking", j % 3 == 0 ? json::array({cast.front()}) : json::array()},
      {"primaryFocus", j % 2 == 0 ? cast.front() : cast.back()},
      {"renderState", render},
      {"approvalState", approval},
      {"tags", tags},
      {"aspectRatio", aspect},
      {"renderStyle", sceneIndex == 4 ? "noir" : "cinematic"},
      {"durationMs", 2000 + (n * 733 % 4000) / 100 * 100},
      {"hasFirstFrame", render == "rendered" || render == "stale" || n % 4 == 0},
      {"hasMocap", n % 9 == 0},
      {"changedAt", fmt::format("2026-05-{:02d}T10:00:00Z", 1 + n % 28)},
      {"camera", {{"shotSize", what}, {"angle", "eye-level"}, {"heightFt", "5"}}},
      {"lens", {{"focalMm", j % 3 == 2 ? 85 : 35}, {"lensClass", "spherical"}}},
      {"prompts",
       {{"video", fmt::format("{} shot, {}. {}", what, sc.heading, sc.text)},
        {"firstFrame", fmt::format("{} frame of {}", what, sc.heading)},
        {"dialogue", j % 3 == 0 ? "\"Not tonight.\"" : ""},
        {"mega", fmt::format("{} — {} — {}", sc.heading, what, sc.text)}}},
  };
  return shot;
}

void SeedThings(Movie& m) {
  // Things are keyed by id, so a later put with the same id replaces the earlier one.
  auto put = [&](json t) {
    std::string id = t["id"];
    m.things[id] = std::move(t);
  };
  put({{"id", "outfit_01H8N4"},
       {"characterId", "char_jane"},
       {"name", "red_coat"},
       {"items", {"red coat", "black boots"}}});
  put({{"id", "outfit_01H8N5"},
       {"characterId", "char_jane"},
       {"name", "red_dress"},
       {"items", {"red dress", "heels"}}});
  // The line belongs to scene index 1, the second scene, and points at shots 13 and 16, which are
  // in that scene.
  put({{"id", "line_01H8N4"},
       {"sceneId", SeedId("scene", 1)},
       {"characterId", "char_jane"},
       {"text", "Not tonight, Kaito."},
       {"shotIds", {SeedId("shot", 12), SeedId("shot", 15)}}});
  put({{"id", "broll_01H8N4"},
       {"assetId", "asset_01H8N4"},
       {"name", "city lights timelapse"},
       {"placed", false}});
  put({{"id", "job_01H8N4"},
       {"engine", "veo3"},
       {"seed", 424242},
       {"shotId", SeedId("shot", 0)},
       {"batchId", "batch_01H8N4"},
       {"queuedMs", 1200},
       {"runMs", 48000},
       {"state", "succeeded"}});
  put({{"id", "audit_01H8N4"},
       {"kind", "continuity"},
       {"findingIds", {"finding_01H8N4", "finding_01H8N5"}}});
  put({{"id", "finding_01H8N4"},
       {"auditId", "audit_01H8N4"},
       {"shotId", SeedId("shot", 1)},
       {"dimension", "wardrobe"},
       {"message", "Jane's coat is buttoned here and open in the next shot."}});
  put({{"id", "finding_01H8N5"},
       {"auditId", "audit_01H8N4"},
       {"shotId", SeedId("shot", 2)},
       {"dimension", "props"},
       {"message", "The mug moves from her left hand to her right."}});
  for (const auto& a : DigitalActors()) put(a);
}

}  // namespace

// Writes v in base 32, most significant digit first, and pads to at least two digits. For n = 28,
// v is 704, giving P0. For n = 1024, v is 1700, which takes three digits, 1N4.
std::string SeedId(std::string_view prefix, int n) {
  int v = kFirstSeed + n;
  std::string digits;
  while (v > 0 || digits.size() < 2) {
    digits.insert(digits.begin(), kCrockford[v % 32]);
    v /= 32;
  }
  return fmt::format("{}_01H8{}", prefix, digits);
}

// Each lookup returns a pointer into its vector. The pointer stops being valid if the vector
// reallocates, and points at another element after a sort.
json* Movie::Shot(std::string_view id) { return FindIn(shots, id); }
json* Movie::Scene(std::string_view id) { return FindIn(scenes, id); }
json* Movie::Character(std::string_view id) { return FindIn(characters, id); }
json* Movie::Set(std::string_view id) { return FindIn(sets, id); }
const json* Movie::Shot(std::string_view id) const { return FindIn(shots, id); }
const json* Movie::Scene(std::string_view id) const { return FindIn(scenes, id); }
const json* Movie::Character(std::string_view id) const { return FindIn(characters, id); }

json* Movie::Thing(std::string_view id) {
  auto it = things.find(std::string(id));
  return it == things.end() ? nullptr : &it->second;
}

std::vector<json*> Movie::ShotsOf(std::string_view sceneId) {
  std::vector<json*> out;
  for (auto& s : shots) {
    if (s["sceneId"] == sceneId) out.push_back(&s);
  }
  return out;
}

// The sort is stable, so shots keep their order within a scene. A sceneId naming no scene gets
// position 0 through map's operator[] and sorts with the first scene.
void Movie::SortShots() {
  std::map<std::string, size_t> order;
  for (size_t i = 0; i < scenes.size(); ++i) order[scenes[i]["id"].get<std::string>()] = i;
  std::stable_sort(shots.begin(), shots.end(), [&](const json& a, const json& b) {
    return order[a["sceneId"].get<std::string>()] < order[b["sceneId"].get<std::string>()];
  });
}

// Sorting first makes shot numbers follow scene order. Both lists are then numbered from 1 by
// position, overwriting any older numbers.
void Movie::Renumber() {
  SortShots();
  for (size_t i = 0; i < scenes.size(); ++i) scenes[i]["number"] = i + 1;
  for (size_t i = 0; i < shots.size(); ++i) shots[i]["number"] = i + 1;
}

Movie SeedMovie() {
  Movie m;
  json sets = SeedSets();
  for (auto& s : sets) m.sets.push_back(s);
  for (auto& c : SeedCharacters()) m.characters.push_back(c);
  const auto& seeds = SceneSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const auto& sc = seeds[i];
    std::string id = SeedId("scene", static_cast<int>(i));
    std::string location = sc.heading;
    // Keeps the heading up to the first " - ", so "INT. KITCHEN - NIGHT" gives "INT. KITCHEN". A
    // heading without one is kept whole.
    location = location.substr(0, location.find(" - "));
    m.scenes.push_back({{"id", id},
                        {"number", i + 1},
                        {"heading", sc.heading},
                        {"act", sc.act},
                        {"timeOfDay", sc.timeOfDay},
                        {"interiorExterior", sc.interiorExterior},
                        {"setId", SeedId("set", sc.set)},
                        {"location", location},
                        {"cast", sc.cast},
                        {"text", sc.text},
                        {"tags", json::array()},
                        {"changedAt", fmt::format("2026-05-{:02d}T09:00:00Z", 1 + i)}});
    for (int j = 0; j < kShotsPerScene; ++j) {
      m.shots.push_back(SeedShot(sc, id, static_cast<int>(i), j));
    }
  }
  // The first shot carries one recorded change, so history and versions have something in them.
  m.shots[0]["posture"] = {{"char_jane", {{"posture", "standing"}}}};
  // Sequences hold scene ids and beats hold shot ids: the chase is scenes 3 and 4, the reveal is
  // shots 47 and 48, and the note is shots 59 and 60.
  m.sequences["the chase"] = {SeedId("scene", 2), SeedId("scene", 3)};
  m.sequences["the morning after"] = {SeedId("scene", 4)};
  m.beats["the reveal"] = {SeedId("shot", 46), SeedId("shot", 47)};
  m.beats["the note"] = {SeedId("shot", 58), SeedId("shot", 59)};
  SeedThings(m);
  return m;
}

json Layers() {
  const char* names[][2] = {{"script", "What is said and done."},
                            {"performance", "Acting, posture, blocking and emotion."},
                            {"camera", "Framing, lens, movement and focus."},
                            {"look", "Lighting, grade and style."},
                            {"world", "Set, weather and time of day."},
                            {"sound", "Dialogue, effects and music."},
                            {"render", "Quality, shape and the rendered frames."}};
  json out = json::array();
  for (auto& n : names)
    out.push_back({{"id", std::string("layer_") + n[0]}, {"name", n[0]}, {"holds", n[1]}});
  return out;
}

json Patterns() {
  const char* names[] = {"ots",        "two-shot",   "single",    "insert",    "establish",
                         "reverse",    "pov",        "dolly-in",  "dolly-out", "whip-pan",
                         "crane-up",   "crane-down", "handheld",  "steadicam", "dutch",
                         "rack-focus", "push-in",    "pull-back", "orbit",     "tracking",
                         "low-hero",   "top-down"};
  json out = json::array();
  for (const char* n : names) out.push_back({{"name", n}});
  // Ids take no hyphen or underscore after the prefix, so "dolly-in" becomes dollyIn.
  for (auto& p : out) {
    // A hyphen is dropped, and the next character is raised by arithmetic that assumes a lowercase
    // letter, so "rack-focus" gives pattern_rackFocus.
    std::string name = p["name"], id = "pattern_";
    bool upper = false;
    for (char c : name) {
      if (c == '-') {
        upper = true;
        continue;
      }
      id += upper ? static_cast<char>(c - 'a' + 'A') : c;
      upper = false;
    }
    p["id"] = id;
  }
  return out;
}

json Genres() {
  json out = json::array();
  for (const char* g : {"drama", "thriller", "comedy", "noir", "romance", "horror",
                        "science fiction", "documentary", "animation", "western"}) {
    out.push_back({{"name", g}});
  }
  return out;
}

// These ids are the castingActorId values that SeedCharacters gives its three characters who have
// actors.
json DigitalActors() {
  return json::array({{{"id", "actor_01H8N4"}, {"name", "Ava Lin"}, {"range", "lead"}},
                      {{"id", "actor_01H8N5"}, {"name", "Marcus Cole"}, {"range", "lead"}},
                      {{"id", "actor_01H8N6"}, {"name", "Noor Haddad"}, {"range", "character"}}});
}

// The length comes from sizeof, so zero bytes inside the table are kept rather than ending the
// string.
std::string TinyPNG() {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0x60, 0x60, 0x60, 0xF8, 0x0F, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5F, 0xE5,
      0xC3, 0x4B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kPng), sizeof(kPng));
}

}  // namespace zorv::sandbox
