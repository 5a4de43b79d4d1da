// The selection filters over the movie: ranges as people type them, act labels, and the shot
// and scene filters that `select`, `scene list` and `shot list` share. Pure functions;
// thread-safe; refusals are Faults (range_exceeds_project, invalid_value).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sandbox/model/movie.h"

namespace zorv::sandbox {

/// A parsed number range. Spans are inclusive; an open end is INT64_MAX; `last` > 0 means
/// "the last N".
struct NumberRange {
  std::vector<std::pair<int64_t, int64_t>> spans;
  int64_t last = 0;

  /// Whether number `n` is in the range when the highest number there is is `max`.
  bool Has(int64_t n, int64_t max) const;
  /// The smallest number the range asks for (1 for "last:N").
  int64_t Lowest() const;
};

/// Parses a range as people type it ("50-55", "12,19,41", "last:4", "60-"); `word` ("shot",
/// "scene") is accepted, singular or plural, in front.
Result<NumberRange> ParseRange(std::string_view text, std::string_view word);

/// Whether an act label ("1", "2A") is in an act range ("2", "2A", "1-2", "1,2A").
bool ActInRange(std::string_view act, std::string_view range);

/// Each shot with what it inherits from its scene (sceneNumber, act, timeOfDay,
/// interiorExterior, setId, location) and its place on the timeline (startMs, endMs).
/// lockState is left for the caller to fill.
std::vector<json> ShotViews(const Movie& m);
/// Each scene with its duration (the sum of its shots) and timeline place.
std::vector<json> SceneViews(const Movie& m);

struct Matched {
  std::vector<size_t> index;         // positions in the views given, in order
  std::vector<std::string> clipped;  // filters whose range reached past the movie
};

/// The shot views that pass every filter in `in` (a JSON object of selection filters).
Result<Matched> MatchShots(const Movie& m, const std::vector<json>& shots, const json& in);
/// The scene views that pass the scene filters; with any shot-only filter present, only
/// scenes holding at least one matching shot.
Result<Matched> MatchScenes(const Movie& m, const std::vector<json>& scenes,
                            const std::vector<json>& shots, const json& in);

}  // namespace zorv::sandbox
