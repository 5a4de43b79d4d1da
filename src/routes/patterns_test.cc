/*
 * Table tests that run every sample word through all three shape matchers at once, so each row
 * also asserts which shapes a word lacks. They also check the id-name prefixes and the placeholder
 * scanner.
 */
#include "routes/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::routes {
namespace {

TEST(Patterns, IdNumberRange) {
  struct Case {
    std::string word;
    bool id, number, range;
  };
  // "12" is a number but no range, while "12," and "60-" are ranges through the optional trailing
  // digits. "shots 12" is neither, because IsNumber's leading word does not backtrack.
  const std::vector<Case> cases = {
      {"shot_01H8N4", true, false, false},  {"char_alex", true, false, false},
      {"shot_", false, false, false},       {"SHOT_01", false, false, false},
      {"shot_01_x", false, false, false},   {"2A", false, false, false},
      {"12", false, true, false},           {"shot 12", false, true, false},
      {" act2 ", false, true, false},       {"shots 12", false, false, false},
      {"50-55", false, false, true},        {"60-", false, false, true},
      {"12,", false, false, true},          {"12,19,41", false, false, true},
      {"12 , 19 , 41", false, false, true}, {"last:4", false, false, true},
      {"shots 5-9", false, false, true},    {"scene 3,4", false, false, true},
      {"last:", false, false, false},       {"-5", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(IsID(c.word), c.id);
    EXPECT_EQ(IsNumber(c.word), c.number);
    EXPECT_EQ(IsRange(c.word), c.range);
  }
}

TEST(Patterns, IDPrefixes) {
  struct Case {
    std::string name, prefix;
    bool id;
  };
  // The prefixes come from the kinds table. "targetIds" and "entityId" are id names that map to no
  // single kind, so their prefix is empty.
  const std::vector<Case> cases = {
      {"shotId", "shot", true},    {"shotIds", "shot", true},     {"characterId", "char", true},
      {"versionId", "ver", true},  {"memberId", "mem", true},     {"objectId", "obj", true},
      {"projectId", "proj", true}, {"selectionId", "sel", true},  {"underLineId", "line", true},
      {"targetIds", "", true},     {"entityId", "", true},        {"Id", "", false},
      {"primaryFocus", "", false}, {"idempotencyKey", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsIDName(c.name), c.id);
    EXPECT_EQ(IDPrefix(c.name), c.prefix);
  }
  EXPECT_EQ(IDPattern("ver"), "^ver_[A-Za-z0-9]+$");
  EXPECT_EQ(IDPattern(""), "^[a-z][a-z0-9]*_[A-Za-z0-9]+$");
}

TEST(Patterns, Placeholders) {
  auto ph = Placeholders("/v1/orgs/{id}/members/{id}/permissions");
  ASSERT_EQ(ph.size(), 2u);
  EXPECT_EQ(ph[0].name, "id");
  // Offset 22 is the second "{": "/v1/orgs/{id}" takes 13 characters and "/members/" takes 9 more.
  EXPECT_EQ(ph[1].pos, 22u);
  // "{a_b}" fails at the underscore and "{}" has no letters, so neither counts.
  EXPECT_TRUE(Placeholders("/v1/{a_b}/{}").empty());
}

}  // namespace
}  // namespace zorv::routes
