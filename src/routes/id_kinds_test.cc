/*
 * Pins the id-kind lookups with a table of inputs and expected rows. It also checks that every row
 * has a prefix and that no stem appears twice.
 */
#include "routes/id_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zorv::routes {
namespace {

// What a lookup found, as "stem/prefix/noun", or "-" for nothing.
std::string Seen(const IDKind* k) {
  // Flattens a found row into one comparable string, so an empty stem or noun shows as an empty
  // field, as in "/snap/snapshot".
  if (k == nullptr) return "-";
  return std::string(k->stem) + "/" + std::string(k->prefix) + "/" + std::string(k->noun);
}

TEST(IDKinds, Lookups) {
  struct Case {
    std::string name, input, want;
    // Each case carries the lookup function to run, which lets one loop cover all three lookups.
    const IDKind* (*lookup)(std::string_view);
  };
  const std::vector<Case> cases = {
      {"one id", "shotId", "shot/shot/shot", IDKindOfArg},
      {"a list of ids", "characterIds", "character/char/character", IDKindOfArg},
      {"a second stem", "underLineId", "underLine/line/line", IDKindOfArg},
      {"several kinds", "targetIds", "-", IDKindOfArg},
      {"no stem", "Id", "-", IDKindOfArg},
      {"not an id", "idempotencyKey", "-", IDKindOfArg},
      {"the prefix of two stems", "line", "line/line/line", IDKindOfPrefix},
      {"a prefix unlike its stem", "ver", "version/ver/version", IDKindOfPrefix},
      {"a stem is no prefix", "character", "-", IDKindOfPrefix},
      {"an id", "char_01H8N4", "character/char/character", IDKindOfID},
      {"an id without an argument", "snap_01", "/snap/snapshot", IDKindOfID},
      {"a noun of two words", "broll_7", "broll/broll/b-roll clip", IDKindOfID},
      {"a kind without a noun", "pattern_2", "pattern/pattern/", IDKindOfID},
      {"no underscore", "shot", "-", IDKindOfID},
      {"an unknown prefix", "voice_1", "-", IDKindOfID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Seen(c.lookup(c.input)), c.want);
  }
}

// A repeated stem would hide its second row from every look-up by argument.
TEST(IDKinds, EachStemOnce) {
  std::set<std::string_view> stems;
  for (const auto& k : IDKinds()) {
    EXPECT_FALSE(k.prefix.empty());
    // Rows with an empty stem are left out of the count, since no argument lookup can reach them
    // anyway.
    if (!k.stem.empty()) {
      EXPECT_TRUE(stems.insert(k.stem).second) << k.stem;
    }
  }
}

}  // namespace
}  // namespace zorv::routes
