/*
 * Checks LockTarget::Covers case by case over the seeded movie, using ids built from shot and
 * scene numbers.
 */
#include "sandbox/model/locks.h"

#include <gtest/gtest.h>

#include "sandbox/model/movie.h"

namespace zorv::sandbox {
namespace {

// The seeded movie: scenes 1–5 in acts 1, 1, 2, 2, 2A, twelve shots each.
TEST(LockTarget, HoldsTheShotsAndScenesUnderIt) {
  const Movie movie = SeedMovie();
  // Numbers here are one-based while SeedId counts from zero, so shot(1) is the first seeded shot.
  auto shot = [](int n) { return SeedId("shot", n - 1); };
  auto scene = [](int n) { return SeedId("scene", n - 1); };
  struct Case {
    std::string name;
    LockTarget target;
    std::string id;
    bool held;
  };
  // Shot 12 is the last of scene 1 and shot 13 the first of scene 2. Shot 49 opens scene 5, whose
  // act is 2A, so a lock on act 2 misses it. The last two cases use an id that matches no seeded
  // shot or scene.
  const Case cases[] = {
      {"a shot holds itself", {LockKind::kShot, shot(1)}, shot(1), true},
      {"a shot holds no other shot", {LockKind::kShot, shot(1)}, shot(2), false},
      {"a shot doesn't hold its scene", {LockKind::kShot, shot(1)}, scene(1), false},
      {"a scene holds its shots", {LockKind::kScene, scene(1)}, shot(12), true},
      {"a scene holds itself", {LockKind::kScene, scene(1)}, scene(1), true},
      {"a scene doesn't hold the next scene's shots",
       {LockKind::kScene, scene(1)},
       shot(13),
       false},
      {"an act holds its scenes' shots", {LockKind::kAct, "1"}, shot(24), true},
      {"an act holds its scenes", {LockKind::kAct, "2"}, scene(4), true},
      {"act 2 doesn't hold act 2A", {LockKind::kAct, "2"}, shot(49), false},
      {"act 2A holds its own", {LockKind::kAct, "2A"}, shot(60), true},
      {"the main project holds every shot",
       {LockKind::kProject, std::string(kMainProject)},
       shot(60),
       true},
      {"another project holds nothing here", {LockKind::kProject, "proj_01H8N5"}, shot(1), false},
      {"an unknown id is in no scene", {LockKind::kScene, scene(1)}, "shot_01H8ZZ", false},
      {"nor in any act", {LockKind::kAct, "1"}, "shot_01H8ZZ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.target.Covers(movie, c.id), c.held);
  }
}

}  // namespace
}  // namespace zorv::sandbox
