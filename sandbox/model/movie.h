// The sandbox's movie: scenes, shots, characters, sets and the smaller things around them,
// held as JSON objects so a change is a merge and a version is a copy. `SeedMovie` builds the
// same movie, with the same ids, on every start. Not thread-safe: the server's lock guards it.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::sandbox {

using json = nlohmann::json;

inline constexpr std::string_view kMainProject = "proj_01H8N4";
inline constexpr std::string_view kMainOrg = "org_01H8N4";

/// The n-th id (from 0) of a kind: the prefix, "_01H8" and at least two Crockford base-32
/// digits counting up from "N4", so ("shot", 0) is shot_01H8N4 and ("shot", 1) shot_01H8N5.
std::string SeedId(std::string_view prefix, int n);

struct Movie {
  std::vector<json> scenes;      // in scene-number order
  std::vector<json> shots;       // in shot-number order
  std::vector<json> characters;  // in billing order
  std::vector<json> sets;
  /// Everything else addressed by id: outfits, lines, b-roll, jobs, audits, findings, actors.
  std::map<std::string, json> things;
  /// Named sequences and beats: name to the scene ids or shot ids they cover.
  std::map<std::string, std::vector<std::string>> sequences, beats;

  json* Shot(std::string_view id);
  json* Scene(std::string_view id);
  json* Character(std::string_view id);
  json* Set(std::string_view id);
  json* Thing(std::string_view id);
  const json* Shot(std::string_view id) const;
  const json* Scene(std::string_view id) const;
  const json* Character(std::string_view id) const;

  /// The shots of one scene, in shot order.
  std::vector<json*> ShotsOf(std::string_view sceneId);
  /// Shots then scenes renumbered 1..n in their current order.
  void Renumber();
  /// Re-sorts shots by scene order, keeping each scene's own shot order.
  void SortShots();
};

Movie SeedMovie();

/// The fixed catalogues: the seven layers, the 22 patterns, genres, digital actors.
json Layers();
json Patterns();
json Genres();
json DigitalActors();

/// Tiny valid PNG bytes (one pixel), for generated first frames and references.
std::string TinyPNG();

}  // namespace zorv::sandbox
