/*
 * Tests the parts behind syntax errors: byte edit distance, the nearest-candidate suggestion, the
 * digits taken from a typed shot, the SyntaxError found inside a wrapped Err, its rendered layout,
 * and each constructor's four fields. ErrCapture backs a Writer's error stream with
 * open_memstream, so rendered text can be compared as a string. Rendering is checked through a
 * Writer, and the constructors through the Wrong, Expected, Fix and Suggest fields.
 */
#include "ui/syntax_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ui/writer.h"

namespace zorv::ui {
namespace {

// The error stream of a Writer, kept in memory.
class ErrCapture {
 public:
  // open_memstream allocates and grows buf_ itself and reports its size in len_. The stream must
  // be closed before buf_ is freed.
  ErrCapture() : f_(open_memstream(&buf_, &len_)) {}
  ~ErrCapture() {
    std::fclose(f_);
    std::free(buf_);
  }
  // The Writer has no out stream and TTY off; only the err stream, aimed at this capture, is set.
  Writer writer(bool json = false) const {
    return Writer{.out = nullptr, .err = f_, .JSON = json, .Verbose = false, .TTY = false};
  }
  // fflush brings buf_ and len_ up to date with everything written so far, so text can be read at
  // any point.
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  // Declared before f_, so these are initialised before open_memstream receives their addresses.
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

// Returns a marker string for anything that is not a SyntaxError, so a wrong error kind shows up
// as a text mismatch.
std::string rendered(const Err& e) {
  ErrCapture cap;
  const auto* se = As<SyntaxError>(e);
  if (se == nullptr) return "<not a SyntaxError>";
  se->Render(cap.writer());
  return cap.text();
}

// Edit distance counted in bytes and case-sensitive, and each pair is checked in both orders. "é"
// is two bytes in UTF-8, so it is one substitution and one deletion from "e", giving 2.
TEST(Distance, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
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
    EXPECT_EQ(distance(c.a, c.b), c.want);
    EXPECT_EQ(distance(c.b, c.a), c.want);
  }
}

// A candidate is suggested only within a limit of a third of the typed length, but never less than
// two, and leading dashes are ignored. "nite" is 3 edits from "night", over the limit of 2, so
// nothing is suggested. "abcdefghi" (9) allows 3 edits, so "abcdefXXX" matches and "abcdeXXXX" at
// 4 does not. On a tie the earlier candidate wins, and "--" becomes an empty word, so "ab" at
// distance 2 wins.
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
    EXPECT_EQ(nearest(c.typed, c.candidates), c.want);
  }
}

// Keeps only the digits in order. Text with no digits falls back to "4".
TEST(DigitsOf, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"shot 12", "12"}, {"12", "12"}, {"a1b2c3", "123"}, {"none", "4"}, {"", "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(digitsOf(c.in), c.want);
  }
}

// Wrapping with context does not hide the SyntaxError from As, and message() stays the Wrong text,
// not the wrapping context.
TEST(SyntaxErrorValue, MessageIsWrongAndTypeIsFound) {
  const Err e = Wrap(NewSyntaxError("Bad thing.", "exp"), "while binding");
  const auto* se = As<SyntaxError>(e);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->message(), "Bad thing.");
  EXPECT_EQ(se->Expected, "exp");
}

// Layout order: "✗ Wrong", then "Did you mean S?", the Expected text indented two spaces, and the
// Fix lines indented six, each followed by a blank line. The 70 a's plus " bbbbb" would be 76
// columns, over 74, so bbbbb wraps. Line breaks inside Expected are kept, while runs of spaces
// become one ("c   d" becomes "c d").
TEST(SyntaxErrorRender, Layouts) {
  struct Case {
    const char* name;
    Err in;
    std::string want;
  };
  const Case cases[] = {
      {"wrong only", NewSyntaxError("Nope."), "✗ Nope.\n\n"},
      {"all four in order", NewSyntaxError("W.", "E.", "fix one\nfix two", "S"),
       "✗ W.\n\n  Did you mean S?\n\n  E.\n\n      fix one\n      fix two\n\n"},
      {"expected wrapped at 74 with its breaks kept",
       NewSyntaxError("W.", std::string(70, 'a') + " bbbbb\nc   d"),
       "✗ W.\n\n  " + std::string(70, 'a') + "\n  bbbbb\n  c d\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rendered(c.in), c.want);
  }
}

// The JSON flag changes nothing here: the human text still goes only to the error stream.
// out.writer().err is just the second capture's stream.
TEST(SyntaxErrorRender, JSONModeStillWritesTheErrorStreamOnly) {
  ErrCapture err, out;
  Writer w = err.writer(/*json=*/true);
  w.out = out.writer().err;
  As<SyntaxError>(NewSyntaxError("Nope."))->Render(w);
  EXPECT_EQ(err.text(), "✗ Nope.\n\n");
  EXPECT_EQ(out.text(), "");
}

struct Fields {
  std::string wrong, expected, fix, suggest;
};

Fields fieldsOf(const Err& e) {
  const auto* se = As<SyntaxError>(e);
  if (se == nullptr) return {"<not a SyntaxError>", "", "", ""};
  return {se->Wrong, se->Expected, se->Fix, se->Suggest};
}

void expectFields(const Err& e, const Fields& want) {
  const Fields got = fieldsOf(e);
  EXPECT_EQ(got.wrong, want.wrong);
  EXPECT_EQ(got.expected, want.expected);
  EXPECT_EQ(got.fix, want.fix);
  EXPECT_EQ(got.suggest, want.suggest);
}

// Expected points at the command's own --help, and Suggest is the nearest flag, or empty when none
// is close enough.
TEST(Constructors, UnknownFlag) {
  expectFields(ErrUnknownFlag("--shot-rnage", "shot list", {"--project-id", "--shot-range"}),
               {"Unknown flag --shot-rnage.",
                "zorv shot list --help  lists every flag for this command.", "", "--shot-range"});
  EXPECT_EQ(fieldsOf(ErrUnknownFlag("--zzzzzz", "shot list", {"--shot-range"})).suggest, "");
}

// Values are listed with ", " and no full stop. The typed value is quoted with its quote and
// newline escaped. "nigth" is 2 edits from "night", within the limit of 2, so it gets a
// suggestion.
TEST(Constructors, BadEnum) {
  const std::vector<std::string_view> times = {"day", "night", "dusk", "dawn", "goldenHour"};
  expectFields(ErrBadEnum("--time-of-day", "nite", times),
               {"--time-of-day doesn't take \"nite\".",
                "It takes one of: day, night, dusk, dawn, goldenHour", "", ""});
  EXPECT_EQ(fieldsOf(ErrBadEnum("--time-of-day", "nigth", times)).suggest, "night");
  EXPECT_EQ(fieldsOf(ErrBadEnum("--x", "a\"b\n", times)).wrong, R"(--x doesn't take "a\"b\n".)");
}

// The Fix uses the digits of what was typed and the noun's range flag: "shot 12" gives
// "--shot-range 12", and "latest", with no digits, gives "--scene-range 4" for a scene.
TEST(Constructors, ShotNumber) {
  expectFields(ErrShotNumber("shot 12", "shot"),
               {"\"shot 12\" isn't a shot id.",
                "Shot numbers change when shots are inserted or deleted, so they're never ids. "
                "Get the id first:",
                "zorv select --shot-range 12 --json | jq -r '.data.ids[0]'", ""});
  EXPECT_EQ(fieldsOf(ErrShotNumber("latest", "scene")).fix,
            "zorv select --scene-range 4 --json | jq -r '.data.ids[0]'");
}

// Nouns are listed in the order given, and a suggestion is prefixed with "zorv ". A fourth
// argument replaces the whole Expected text.
TEST(Constructors, UnknownCommand) {
  const std::vector<std::string_view> nouns = {"select", "scene", "shot"};
  expectFields(ErrUnknownCommand("selct", {"select", "scene list"}, nouns),
               {"There's no \"selct\" command.",
                "Commands are grouped by what they act on: select, scene, shot.\n"
                "  zorv help  lists them all.",
                "", "zorv select"});
  EXPECT_EQ(fieldsOf(ErrUnknownCommand("qqqqqq", {"select"}, nouns)).suggest, "");
  EXPECT_EQ(
      fieldsOf(ErrUnknownCommand("shot fly", {"shot get"}, nouns, "`zorv shot` has: get, list."))
          .expected,
      "`zorv shot` has: get, list.");
}

TEST(Constructors, UnknownCommandRendersNounsWrappedThenTheHelpLine) {
  std::vector<std::string_view> nouns;
  for (const char* n :
       {"select", "scene",       "shot",     "layer",  "character", "set",    "asset",
        "export", "camera-plan", "look",     "prompt", "structure", "tag",    "lock",
        "review", "version",     "generate", "batch",  "project",   "credits"}) {
    nouns.push_back(n);
  }
  const std::string out = rendered(ErrUnknownCommand("zzz", {}, nouns));
  EXPECT_EQ(out.substr(0, out.find('\n')), "✗ There's no \"zzz\" command.");
  // The field holds "zorv help  lists" with two spaces, but the rendered tail has one, because
  // wrapping joins runs of spaces.
  const std::string tail = "\n  zorv help lists them all.\n\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // Every line of the expected block starts with two spaces and stays within 74 + 2 columns.
  const size_t start = out.find("\n\n") + 2;
  // The block runs from after the first blank line, the one that follows the ✗ line, to before the
  // final "\n\n".
  const std::string block = out.substr(start, out.size() - start - 2);
  size_t lines = 0;
  for (size_t pos = 0; pos < block.size();) {
    size_t nl = block.find('\n', pos);
    if (nl == std::string::npos) nl = block.size();
    const std::string line = block.substr(pos, nl - pos);
    EXPECT_EQ(line.substr(0, 2), "  ") << line;
    EXPECT_LE(line.size(), 76u) << line;
    ++lines;
    pos = nl + 1;
  }
  // Twenty nouns cannot fit on one line, so the wrapped list takes at least two lines, plus the
  // help line.
  EXPECT_GE(lines, 3u);
}

// The Fix is two shell lines joined by "\n", the second ending in a backslash continuation.
TEST(Constructors, Where) {
  expectFields(
      ErrWhere(),
      {"There's no --where flag, and there won't be.",
       "Picking which shots is `zorv select` — it hands back an id list you pass on. Keeping the "
       "two apart is what lets you put any condition you like in between, in your own shell.",
       "sel=$(zorv select --scene-range 3-19 --time-of-day night --json | jq -r "
       ".data.selectionId)\nzorv batch create --operation shot.setPosture --selection-id "
       "\"$sel\" \\\n  --params '{\"characterId\":\"char_alex\",\"posture\":\"seated\"}'",
       ""});
}

// The missing flag is named from Dotted, so "budget.maxCredits" becomes "--budget-max-credits".
// Expected is the param's help and Fix is the route's example. A blocked route names the command
// in Wrong and gives its reason as Expected.
TEST(Constructors, MissingFlagAndBlocked) {
  const routes::Param p{.Name = "maxCredits",
                        .Type = routes::ParamType::Int,
                        .Required = true,
                        .Help = "The most you will spend.",
                        .Dotted = "budget.maxCredits"};
  const routes::Route r{.Noun = "batch",
                        .Verb = "create",
                        .Example = "zorv batch create --budget-max-credits 50",
                        .Blocked = "The service has not decided on budgets."};
  expectFields(ErrMissingFlag(p, r),
               {"--budget-max-credits is required.", "The most you will spend.",
                "zorv batch create --budget-max-credits 50", ""});
  expectFields(ErrBlocked(r), {"`zorv batch create` isn't settled yet.",
                               "The service has not decided on budgets.", "", ""});
}

}  // namespace
}  // namespace zorv::ui
