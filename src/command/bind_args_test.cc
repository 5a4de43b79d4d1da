/*
 * Tests BindArgs against real routes from routes::Lookup, checking the SyntaxError fields each
 * refusal fills: wrong, the start of expected, suggest and fix. Refusal looks up the route, binds
 * the words and unwraps the error as a SyntaxError, and each table row is traced by its name so a
 * failing row can be told apart. Accepted words and NounOf's mapping from an argument name to the
 * noun used in messages are checked on their own.
 */
#include "command/bind_args.h"

#include <gtest/gtest.h>

#include "base/syntax_error.h"

namespace zorv::command {
namespace {

const SyntaxError* Refusal(const std::vector<std::string>& words, const char* noun,
                           const char* verb) {
  // The Err is kept in a static so the SyntaxError pointer taken from it stays usable after
  // Refusal returns; each call overwrites it, so a caller must finish with one refusal before
  // asking for the next.
  static Err keep;
  const auto* r = routes::Lookup(noun, verb);
  EXPECT_NE(r, nullptr);
  auto got = BindArgs(words, *r);
  EXPECT_FALSE(got);
  // A bind that succeeded has no refusal to check; EXPECT_FALSE above already fails the test, and
  // the null makes the caller's ASSERT_NE stop this case.
  if (got) return nullptr;
  keep = got.error();
  return As<SyntaxError>(keep);
}

TEST(BindArgs, Refusals) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    const char *noun, *verb;
    std::string wrong, expectedPrefix;
  };
  // Each row gives the route and the words; on a route with no args the count reads 0 and the list
  // of names before the period is empty, and the second of two ids is named by its own argument,
  // member.
  const std::vector<Case> cases = {
      {"missing id",
       {},
       "shot",
       "get",
       "`zorv shot get` needs a shotId.",
       "It goes right after the command"},
      {"missing path", {}, "asset", "upload", "`zorv asset upload` needs a path.", "It goes"},
      {"shot number", {"12"}, "shot", "get", "\"12\" isn't a shot id.", "Shot numbers change"},
      {"act number on scene",
       {"act 2"},
       "scene",
       "get",
       "\"act 2\" isn't a scene id.",
       "Scene numbers change when scenes"},
      {"range",
       {"50-55"},
       "shot",
       "get",
       "`zorv shot get` does one shot at a time, so \"50-55\" isn't something it takes.",
       "`zorv select` turns a range into ids."},
      {"surplus range",
       {"50-55"},
       "shot",
       "list",
       "`zorv shot list` does one shot at a time, so \"50-55\" isn't something it takes.",
       ""},
      {"surplus word",
       {"shot_1", "extra"},
       "shot",
       "get",
       "`zorv shot get` doesn't take \"extra\".",
       "It takes 1: shotId. Everything else is a flag."},
      {"surplus on no-arg route",
       {"x"},
       "shot",
       "list",
       "`zorv shot list` doesn't take \"x\".",
       "It takes 0: . Everything else is a flag."},
      {"not an id",
       {"2A"},
       "shot",
       "get",
       "\"2A\" doesn't look like an id.",
       "ZORV ids look like shot_01H8N4"},
      {"second word of two",
       {"org_1", "12"},
       "org",
       "permissions",
       "\"12\" isn't a member id.",
       "Member numbers change when members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* se = Refusal(c.words, c.noun, c.verb);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->wrong, c.wrong);
    // Only a prefix of expected is compared, so the teaching text can grow without breaking these
    // rows; an empty prefix, as in the surplus range row, compares nothing.
    EXPECT_EQ(se->expected.substr(0, c.expectedPrefix.size()), c.expectedPrefix);
    // None of these refusals carries a suggestion.
    EXPECT_EQ(se->suggest, "");
  }
}

// The fix for a range is a shell loop over the ids `zorv select` prints; for shot set-posture it
// also offers one batch create over the selection, with the route's operation named
// shot.setPosture.
TEST(BindArgs, RangeFixNamesTheBatchOperation) {
  const auto* get = Refusal({"50-55"}, "shot", "get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->fix,
            "for id in $(zorv select --shot-range 50-55 --json | jq -r '.data.ids[]'); do\n"
            "  zorv shot get \"$id\" ...\ndone");
  // The word's surrounding spaces are gone in the fix, which shows shots 50-55 trimmed.
  const auto* posture = Refusal({" shots 50-55 "}, "shot", "set-posture");
  ASSERT_NE(posture, nullptr);
  EXPECT_EQ(posture->fix,
            "for id in $(zorv select --shot-range shots 50-55 --json | jq -r '.data.ids[]'); do\n"
            "  zorv shot set-posture \"$id\" ...\ndone\n\n# or, in one call:\n"
            "sel=$(zorv select --shot-range shots 50-55 --json | jq -r .data.selectionId)\n"
            "zorv batch create --operation shot.setPosture --selection-id \"$sel\" --params "
            "'{...}'");
}

// A local path passes where the route takes one, and two ids bind to a two-arg route, one entry
// per word.
TEST(BindArgs, AcceptsIdsAndLocalPaths) {
  auto got = BindArgs({"./refs/jane_prom.png"}, *routes::Lookup("asset", "upload"));
  ASSERT_TRUE(got);
  got = BindArgs({"org_1", "mem_2"}, *routes::Lookup("org", "permissions"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 2u);
}

// The Id suffix is taken off and brollId gets its own phrase; a name with no Id suffix, or Id
// alone, gives shot.
TEST(BindArgs, NounOf) {
  EXPECT_EQ(NounOf("sceneId"), "scene");
  EXPECT_EQ(NounOf("characterId"), "character");
  EXPECT_EQ(NounOf("objectId"), "object");
  EXPECT_EQ(NounOf("brollId"), "b-roll clip");
  EXPECT_EQ(NounOf("path"), "shot");
  EXPECT_EQ(NounOf("Id"), "shot");
}

}  // namespace
}  // namespace zorv::command
