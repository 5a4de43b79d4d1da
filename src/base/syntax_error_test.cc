/*
 * Table tests for the edit distance, the near-match search and digit extraction, followed by
 * checks that each Err constructor fills the wrong, expected, fix and suggest texts as the command
 * line shows them.
 */
#include "base/syntax_error.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

TEST(Distance, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Covers empty sides, equal texts, letter case counted as a difference, and a multi-byte letter
  // against a one-byte one.
  const Case cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"same", "same", 0},
      {"kitten", "sitting", 3},
      {"flaw", "lawn", 2},
      {"shot-rnage", "shot-range", 2},
      {"A", "a", 1},
      {"é", "e", 2},  // bytes, not characters
      {"scen", "select", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(Distance(c.a, c.b), c.want);
    // Run again with the arguments swapped, so the table also checks that Distance is symmetric.
    EXPECT_EQ(Distance(c.b, c.a), c.want);
  }
}

// The commands include names with spaces, and each whole name is compared as one text.
TEST(Nearest, Table) {
  const std::vector<std::string> commands = {"select",    "scene list", "scene get",
                                             "shot list", "shot get",   "estimate"};
  const std::vector<std::string> flags = {"--project-id", "--shot-range", "--scene-range",
                                          "--act-range"};
  const std::vector<std::string> times = {"day", "night", "dusk", "dawn", "goldenHour"};
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> candidates;
    std::string want;
  };
  // Worked thresholds: "scen" keeps max(4/3, 2) = 2, but its nearest command, "select", is 4 away;
  // "nite" is 3 from "night" against 2; "--" strips to empty, so "ab" at 2 beats "abc" at 3 and
  // passes the floor of 2.
  const Case cases[] = {
      {"misspelt command", "selct", commands, "select"},
      {"misspelt verb", "scene lst", commands, "scene list"},
      {"too far", "scen", commands, ""},
      {"flag without its dashes", "--shot-rnage", flags, "--shot-range"},
      {"typed dashes ignored", "shot-rnage", flags, "--shot-range"},
      {"value too far for a short word", "nite", times, ""},
      {"exact match", "night", times, "night"},
      {"tie goes to the earlier candidate", "dxy", {"day", "dey"}, "day"},
      {"threshold is a third of the length", "abcdefghi", {"abcdefXXX"}, "abcdefXXX"},
      {"one past the threshold", "abcdefghi", {"abcdeXXXX"}, ""},
      {"threshold is at least two", "ab", {"xy"}, "xy"},
      {"no candidates", "select", {}, ""},
      {"only dashes typed", "--", {"ab", "abc"}, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Nearest(c.typed, c.candidates), c.want);
  }
}

TEST(DigitsOf, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"shot 12", "12"}, {"12", "12"}, {"a1b2c3", "123"}, {"none", "4"}, {"", "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DigitsOf(c.in), c.want);
  }
}

// Wrap adds context, yet As still finds the SyntaxError beneath it, and its Message is the wrong
// text alone.
TEST(SyntaxErrorValue, MessageIsWrongAndTypeIsFound) {
  const Err e = Wrap(NewSyntaxError("Bad thing.", "exp"), "while binding");
  const auto* se = As<SyntaxError>(e);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Message(), "Bad thing.");
  EXPECT_EQ(se->expected, "exp");
}

struct Fields {
  std::string wrong, expected, fix, suggest;
};

// A non-SyntaxError gives a marker in wrong, so every field mismatch shows up as a failure rather
// than a crash.
Fields FieldsOf(const Err& e) {
  const auto* se = As<SyntaxError>(e);
  if (se == nullptr) return {"<not a SyntaxError>", "", "", ""};
  return {se->wrong, se->expected, se->fix, se->suggest};
}

void ExpectFields(const Err& e, const Fields& want) {
  const Fields got = FieldsOf(e);
  EXPECT_EQ(got.wrong, want.wrong);
  EXPECT_EQ(got.expected, want.expected);
  EXPECT_EQ(got.fix, want.fix);
  EXPECT_EQ(got.suggest, want.suggest);
}

TEST(Constructors, UnknownFlag) {
  ExpectFields(ErrUnknownFlag("--shot-rnage", "shot list", {"--project-id", "--shot-range"}),
               {"Unknown flag --shot-rnage.",
                "zorv shot list --help  lists every flag for this command.", "", "--shot-range"});
  // "zzzzzz" is farther than the threshold of 2 from "shot-range", so there is no suggestion.
  EXPECT_EQ(FieldsOf(ErrUnknownFlag("--zzzzzz", "shot list", {"--shot-range"})).suggest, "");
}

TEST(Constructors, BadEnum) {
  const std::vector<std::string_view> times = {"day", "night", "dusk", "dawn", "goldenHour"};
  // "nite" is 3 edits from "night", above its threshold of 2, so suggest stays empty.
  ExpectFields(ErrBadEnum("--time-of-day", "nite", times),
               {"--time-of-day doesn't take \"nite\".",
                "It takes one of: day, night, dusk, dawn, goldenHour", "", ""});
  // "nigth" needs two edits, which is within the threshold.
  EXPECT_EQ(FieldsOf(ErrBadEnum("--time-of-day", "nigth", times)).suggest, "night");
  // The quoted value has its quote and newline escaped, as the raw string shows.
  EXPECT_EQ(FieldsOf(ErrBadEnum("--x", "a\"b\n", times)).wrong, R"(--x doesn't take "a\"b\n".)");
}

TEST(Constructors, ShotNumber) {
  ExpectFields(ErrShotNumber("shot 12", "shot"),
               {"\"shot 12\" isn't a shot id.",
                "Shot numbers change when shots are inserted or deleted, so they're never ids. "
                "Get the id first:",
                "zorv select --shot-range 12 --json | jq -r '.data.ids[0]'", ""});
  // "latest" has no digits, so the fix falls back to range 4.
  EXPECT_EQ(FieldsOf(ErrShotNumber("latest", "scene")).fix,
            "zorv select --scene-range 4 --json | jq -r '.data.ids[0]'");
}

TEST(Constructors, UnknownCommand) {
  const std::vector<std::string_view> nouns = {"select", "scene", "shot"};
  // "selct" is one edit from "select", which gets the "zorv " prefix.
  ExpectFields(ErrUnknownCommand("selct", {"select", "scene list"}, nouns),
               {"There's no \"selct\" command.",
                "Commands are grouped by what they act on: select, scene, shot.\n"
                "  zorv help  lists them all.",
                "", "zorv select"});
  // No candidate is close, so no prefix is added and suggest stays empty.
  EXPECT_EQ(FieldsOf(ErrUnknownCommand("qqqqqq", {"select"}, nouns)).suggest, "");
  // A given expected text replaces the list of nouns.
  EXPECT_EQ(
      FieldsOf(ErrUnknownCommand("shot fly", {"shot get"}, nouns, "`zorv shot` has: get, list."))
          .expected,
      "`zorv shot` has: get, list.");
}

TEST(Constructors, Where) {
  ExpectFields(
      ErrWhere(),
      {"There's no --where flag, and there won't be.",
       "Picking which shots is `zorv select` — it hands back an id list you pass on. Keeping the "
       "two apart is what lets you put any condition you like in between, in your own shell.",
       "sel=$(zorv select --scene-range 3-19 --time-of-day night --json | jq -r "
       ".data.selectionId)\nzorv batch create --operation shot.setPosture --selection-id "
       "\"$sel\" \\\n  --params '{\"characterId\":\"char_alex\",\"posture\":\"seated\"}'",
       ""});
}

}  // namespace
}  // namespace zorv
