/*
 * Tests the help screens built from route definitions: a command's full help, the shared GLOBAL
 * flag block, flag placeholders, aligned and wrapped flag rows, flag help in its screen and page
 * forms, the grouping of nouns by family, SEE ALSO suggestions, a noun's verb list and the
 * top-level overview. Nearly every check compares exact text, so any change to spacing, order or
 * wording in the renderers must be matched in the expected strings here. kGlobal is the one copy
 * of the GLOBAL block that the tests of whole screens and of GlobalParams share.
 */
#include "ui/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/testutil.h"

namespace zorv::ui {
namespace {

using routes::Param;
using routes::Route;

// The GLOBAL block every full help screen contains after FLAGS. Its help column starts after the
// longest flag cell, "--project-id <string>" (21 characters), plus two spaces, and wrapped help
// lines are indented to that same column. A change to the global flags or their wording only needs
// updating here.
const std::string kGlobal =
    "\nGLOBAL\n"
    "  --json                 Print exactly what ZORV sent, one line, for\n"
    "                         scripts and jq.\n"
    "  --project-id <string>  Act on this project just for this command,\n"
    "                         without moving your cursor.\n"
    "  --api-url <string>     Point at a different ZORV.\n"
    "  --verbose              Show the extra detail behind an error.\n";

// A line of the overview counts as a family heading only when it starts with one of these words
// followed by " — ", which is how EveryNounOfTheRealTableOnce finds the noun line under each
// heading.
const char* const kFamilyNames[] = {"SELECT",   "UPLOAD", "DOWNLOAD", "CHANGE",
                                    "GENERATE", "MANAGE", "LOCAL"};

// A route that fills every field HelpText can show: endpoint, free credits, a batchable name, one
// required and one optional flag, and an example. The camel-case param "characterId" is printed as
// "--character-id", and the int "intensity" gets "<n>" as its placeholder.
Route SetActing() {
  return {.noun = "shot",
          .verb = "set-acting",
          .method = "PATCH",
          .path = "/v1/shots/{id}/acting",
          .args = {"shotId"},
          .family = routes::Family::kChange,
          .credits = routes::Credits::kFree,
          .batchable = "shot.setActing",
          .summary = "Change how the characters in a shot act.",
          .params = {{.name = "characterId", .required = true, .help = "Who."},
                     {.name = "intensity",
                      .type = routes::ParamType::kInt,
                      .help = "How strongly, 1 to 10."}},
          .example = "zorv shot set-acting shot_01H8N4 --character-id char_alex"};
}

// Sections appear in this order: summary, the endpoint line with its parts joined by " · ", USAGE
// with the id argument in angle brackets and "[flags]" because there are params, FLAGS, GLOBAL,
// EXAMPLE and SEE ALSO. SEE ALSO lists select because the route takes an id and batch create
// because it is batchable. The flag column is as wide as "--character-id <string>", 23 characters.
TEST(HelpText, FullScreen) {
  EXPECT_EQ(HelpText(SetActing()),
            "\nChange how the characters in a shot act.\n"
            "  PATCH /v1/shots/{id}/acting · free · batchable as shot.setActing\n"
            "\nUSAGE\n  zorv shot set-acting <shotId> [flags]\n"
            "\nFLAGS\n"
            "  --character-id <string>  required. Who.\n"
            "  --intensity <n>          How strongly, 1 to 10.\n" +
                kGlobal +
                "\nEXAMPLE\n  zorv shot set-acting shot_01H8N4 --character-id char_alex\n"
                "\nSEE ALSO\n"
                "  zorv select        turn \"shot 12\" into a shot id\n"
                "  zorv batch create  the same change across many shots\n"
                "\n");
}

// A route with no verb, no params and no example, which spends credits and carries both a blocked
// reason and a note.
TEST(HelpText, VerblessWithoutFlagsBlockedAndNoted) {
  const Route r{.noun = "publish",
                .method = "POST",
                .path = "/v1/projects/{id}/publish",
                .args = {"projectId"},
                .family = routes::Family::kManage,
                .credits = routes::Credits::kSpends,
                .summary =
                    "Put the finished movie out where people can watch it, with every "
                    "shot rendered at full quality first.",
                .note =
                    "Publishing renders every stale shot again, which is where the credits "
                    "go; check with estimate first.",
                .blocked = "The service has not settled how publishing is billed."};
  // The long summary is wrapped onto two lines, the "⚠ Not settled yet:" line comes before the
  // note, and USAGE has no "[flags]" while FLAGS and EXAMPLE are left out entirely. Because the
  // route spends, SEE ALSO adds estimate and credits balance after select, and its description
  // column widens to fit "zorv credits balance".
  EXPECT_EQ(HelpText(r),
            "\nPut the finished movie out where people can watch it, with every shot\n"
            "rendered at full quality first.\n"
            "  POST /v1/projects/{id}/publish · spends\n"
            "\n  ⚠ Not settled yet: The service has not settled how publishing is billed.\n"
            "\n  Publishing renders every stale shot again, which is where the credits\n"
            "  go; check with estimate first.\n"
            "\nUSAGE\n  zorv publish <projectId>\n" +
                kGlobal +
                "\nSEE ALSO\n"
                "  zorv select           turn \"shot 12\" into a shot id\n"
                "  zorv estimate         what it costs, before you run it\n"
                "  zorv credits balance  what you have left\n"
                "\n");
}

// A local route with no method or path, so the line with the endpoint and credits is left out.
TEST(HelpText, LocalRouteHasNoEndpointLine) {
  const Route r{.noun = "login",
                .family = routes::Family::kLocal,
                .summary = "Sign in.",
                .params = {{.name = "apiKey", .help = "Use an API key instead of the browser."}},
                .example = "zorv login"};
  // No SEE ALSO section follows the example: the route takes no id, spends nothing and is not
  // batchable.
  EXPECT_EQ(HelpText(r),
            "\nSign in.\n"
            "\nUSAGE\n  zorv login [flags]\n"
            "\nFLAGS\n"
            "  --api-key <string>  Use an API key instead of the browser.\n" +
                kGlobal + "\nEXAMPLE\n  zorv login\n\n");
}

// The GLOBAL block goes through the same RenderFlags as a command's own flags, so its layout
// follows any change to flag rendering. The globals must stay optional and free of enum values,
// since those would add "required." or "One of:" to their lines.
TEST(GlobalParams, SectionWidths) {
  const auto globals = GlobalParams();
  ASSERT_EQ(globals.size(), 4u);
  EXPECT_EQ("\nGLOBAL\n" + RenderFlags(globals), kGlobal);
  for (const auto& p : globals) {
    SCOPED_TRACE(std::string(p.name));
    EXPECT_FALSE(p.required);
    EXPECT_TRUE(p.enumValues.empty());
  }
}

// The type decides the placeholder first: an int stays "<n>" even with enum values, a list is
// "<a,b>" with or without them, and a bool takes none. Only for a plain string do enum values
// change "<string>" into "<value>".
TEST(Placeholder, Table) {
  struct Case {
    const char* name;
    Param in;
    std::string want;
  };
  const Case cases[] = {
      {"int", {.name = "n", .type = routes::ParamType::kInt}, "<n>"},
      {"int with enum: the type wins",
       {.name = "n", .type = routes::ParamType::kInt, .enumValues = {"1", "2"}},
       "<n>"},
      {"bool", {.name = "b", .type = routes::ParamType::kBool}, ""},
      {"json", {.name = "j", .type = routes::ParamType::kJson}, "<json>"},
      {"list", {.name = "l", .type = routes::ParamType::kList, .enumValues = {"cast"}}, "<a,b>"},
      {"string with enum", {.name = "s", .enumValues = {"a"}}, "<value>"},
      {"string", {.name = "s"}, "<string>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Placeholder(c.in), c.want);
  }
}

// Rows are "  flag placeholder", padding, two spaces, then help. The help gets a full stop before
// "One of:" (with trailing spaces dropped first) and a "required." prefix, and enum values are
// joined with " | ". Padding comes from the widest flag cell, but a cell over 26 characters does
// not widen the others: "--x <string>" (12) is padded to 26, so its help starts at column 30. In
// the wrapping case the help starts at column 18, after "--kind <value>" (14) and the gaps; adding
// " |" would bring the first line from 71 to 73 characters, past 72, so the rest continues on a
// line indented 18 spaces.
TEST(RenderFlags, Table) {
  struct Case {
    const char* name;
    std::vector<Param> in;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"enum appended after a full stop",
       {{.name = "timeOfDay", .enumValues = {"day", "night"}, .help = "When it happens"}},
       "  --time-of-day <value>  When it happens. One of: day | night\n"},
      {"enum help already ending in a full stop, trailing spaces dropped",
       {{.name = "k", .enumValues = {"a", "b"}, .help = "Pick.  "}},
       "  --k <value>  Pick. One of: a | b\n"},
      {"required with empty help",
       {{.name = "out", .required = true}},
       "  --out <string>  required.\n"},
      {"empty help with enum",
       {{.name = "k", .enumValues = {"a", "b"}}},
       "  --k <value>  One of: a | b\n"},
      {"required with enum",
       {{.name = "k", .enumValues = {"a"}, .required = true, .help = "Which"}},
       "  --k <value>  required. Which. One of: a\n"},
      {"bool column keeps its trailing space",
       {{.name = "confirm", .type = routes::ParamType::kBool, .help = "Yes."},
        {.name = "ab", .help = "X."}},
       "  --confirm      Yes.\n"
       "  --ab <string>  X.\n"},
      {"column over 26 overflows alone",
       {{.name = "onlyIfCurrentLocation", .type = routes::ParamType::kJson, .help = "Long one."},
        {.name = "x", .help = "Short one."}},
       "  --only-if-current-location <json>   Long one.\n"
       "  --x <string>                Short one.\n"},
      {"help wrapped under its column",
       {{.name = "kind",
         .enumValues = {"video", "firstFrame", "dialogue", "mega"},
         .help = "Which prompt to write out."}},
       "  --kind <value>  Which prompt to write out. One of: video | firstFrame\n"
       "                  | dialogue | mega\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderFlags(c.in), c.want);
  }
}

// The same help text in its two forms: the screen form keeps "required." in lower case and joins
// values with " | ", while the page form capitalises "Required.", joins values with ", " and ends
// the list with a full stop.
TEST(FlagHelp, ScreenAndPage) {
  struct Case {
    const char* name;
    Param in;
    std::string screen, page;
  };
  const Case cases[] = {
      {"plain", {.name = "x", .help = "Who."}, "Who.", "Who."},
      {"required",
       {.name = "x", .required = true, .help = "Who."},
       "required. Who.",
       "Required. Who."},
      {"enum after an added full stop",
       {.name = "t", .enumValues = {"day", "night"}, .help = "When it happens"},
       "When it happens. One of: day | night",
       "When it happens. One of: day, night."},
      {"required enum with trailing spaces",
       {.name = "k", .enumValues = {"a"}, .required = true, .help = "Which  "},
       "required. Which. One of: a",
       "Required. Which. One of: a."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FlagHelp(c.in, HelpForm::kScreen), c.screen);
    EXPECT_EQ(FlagHelp(c.in, HelpForm::kPage), c.page);
  }
}

// A noun belongs only to the family of its first route in the table, so "shot" appears under
// Select and not under Change. Within a family the nouns keep table order, "shot" before "select",
// with no sorting.
TEST(NounsByFamily, FirstRouteDecidesAndTableOrderStays) {
  const std::vector<Route> table = {
      {.noun = "shot", .verb = "list", .family = routes::Family::kSelect},
      {.noun = "select", .family = routes::Family::kSelect},
      {.noun = "shot", .verb = "set-acting", .family = routes::Family::kChange},
      {.noun = "login", .family = routes::Family::kLocal},
      {.noun = "camera", .verb = "set", .family = routes::Family::kChange},
  };
  const auto got = NounsByFamily(table);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].family, routes::Family::kSelect);
  EXPECT_EQ(got[0].nouns, (std::vector<std::string_view>{"shot", "select"}));
  EXPECT_EQ(got[1].family, routes::Family::kChange);
  EXPECT_EQ(got[1].nouns, (std::vector<std::string_view>{"camera"}));
  EXPECT_EQ(got[2].family, routes::Family::kLocal);
  EXPECT_EQ(got[2].nouns, (std::vector<std::string_view>{"login"}));
}

// Both help texts are far longer than one line, so this checks that wrapping keeps every row,
// continuation lines included, at 72 bytes or fewer. The lengths are counted in bytes, so the "—"
// in the second help counts as three.
TEST(RenderFlags, NoLinePastSeventyTwoUnlessOneWord) {
  const std::vector<Param> params = {
      {.name = "shotRange",
       .help = "Shots by number: \"50-55\", \"12,19,41\", \"last:4\", or \"60-\" for everything "
               "from 60 on."},
      {.name = "aspectRatio",
       .help = "Only shots at this shape, like \"9:16\" — useful for finding the ones that no "
               "longer match the movie."},
  };
  const std::string out = RenderFlags(params);
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t nl = out.find('\n', pos);
    EXPECT_LE(nl - pos, 72u) << out.substr(pos, nl - pos);
    pos = nl + 1;
  }
}

// SEE ALSO rules shown by the cases: select when the route takes ids; estimate and then credits
// balance when it spends or may spend; asset upload when a param is named assetId or assetIds;
// batch create when batchable, with the noun made plural ("scenes"). Suggestions come in that
// order, and a command is never suggested on its own help, which is why asset upload still gets
// select (it takes a path argument) but not itself.
TEST(SeeAlso, Table) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::string, std::string> sel{"zorv select", "turn \"shot 12\" into a shot id"},
      est{"zorv estimate", "what it costs, before you run it"},
      bal{"zorv credits balance", "what you have left"},
      up{"zorv asset upload", "put a local file into ZORV and get its id"};
  struct Case {
    const char* name;
    Route in;
    Pairs want;
  };
  const Case cases[] = {
      {"spends and takes an id",
       {.noun = "audit",
        .verb = "apply-fixes",
        .args = {"auditId"},
        .credits = routes::Credits::kSpends},
       {sel, est, bal}},
      {"may spend with an asset flag",
       {.noun = "script",
        .verb = "import",
        .credits = routes::Credits::kPolicy,
        .params = {{.name = "assetId"}, {.name = "assetIds", .type = routes::ParamType::kList}}},
       {est, bal, up}},
      {"select itself takes ids but is not suggested", {.noun = "select", .args = {"x"}}, {}},
      {"batchable names the noun",
       {.noun = "scene", .verb = "delete", .batchable = "scene.delete"},
       {{"zorv batch create", "the same change across many scenes"}}},
      {"never suggests the command itself: estimate",
       {.noun = "estimate", .credits = routes::Credits::kPolicy},
       {bal}},
      {"never suggests the command itself: asset upload",
       {.noun = "asset", .verb = "upload", .args = {"path"}, .params = {{.name = "assetId"}}},
       {sel}},
      {"never suggests the command itself: batch create",
       {.noun = "batch", .verb = "create", .batchable = "batch.create"},
       {}},
      {"free and plain", {.noun = "project", .verb = "list"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SeeAlso(c.in), c.want);
  }
}

// The verbless route comes first with an empty verb cell, and the other verbs are sorted (diff,
// list, restore) whatever order they were passed in. The verb column is padded to "restore" plus
// two spaces. Routes that spend get "(spends)" and policy routes get "(may spend)" after two
// spaces, and the count in the heading covers all four routes.
TEST(NounHelpText, VerblessFirstAndMarks) {
  const Route list{.noun = "version", .verb = "list", .summary = "Every saved version."};
  const Route restore{.noun = "version",
                      .verb = "restore",
                      .credits = routes::Credits::kPolicy,
                      .summary = "Go back."};
  const Route diff{.noun = "version",
                   .verb = "diff",
                   .credits = routes::Credits::kSpends,
                   .summary = "Compare."};
  const Route local{
      .noun = "version", .family = routes::Family::kLocal, .summary = "This tool's version."};
  EXPECT_EQ(NounHelpText("version", {&list, &restore, &diff, &local}),
            "\nzorv version — 4 commands\n\n"
            "           This tool's version.\n"
            "  diff     Compare.  (spends)\n"
            "  list     Every saved version.\n"
            "  restore  Go back.  (may spend)\n"
            "\n  zorv version <verb> --help  for flags and an example.\n\n");
}

TEST(OverviewText, FamiliesAndNouns) {
  const std::vector<Route> table = {
      {.noun = "select", .family = routes::Family::kSelect},
      {.noun = "shot", .verb = "list", .family = routes::Family::kSelect},
      {.noun = "scene", .verb = "list", .family = routes::Family::kSelect},
      {.noun = "shot", .verb = "set-acting", .family = routes::Family::kChange},
      {.noun = "camera", .verb = "set", .family = routes::Family::kChange},
      {.noun = "login", .family = routes::Family::kLocal},
      {.noun = "estimate", .family = routes::Family::kGenerate},
  };
  // Unlike NounsByFamily, the overview sorts the nouns inside a family ("scene, select, shot") and
  // prints the families in a fixed order: GENERATE comes before LOCAL although the table lists
  // estimate last. Families with no nouns, such as UPLOAD and MANAGE here, get no heading, and
  // "shot" shows only under SELECT because its first route is there.
  EXPECT_EQ(OverviewText("0.1.0", table),
            "\nzorv 0.1.0 — direct your ZORV production from the command line.\n"
            "\n  One command does one thing. To do something to many shots, use\n"
            "  `zorv select` to get the ids and `zorv batch create` to act on them —\n"
            "  or a shell loop, which is why one command does one thing.\n"
            "\nUSAGE\n  zorv <noun> <verb> [ids] [flags]\n"
            "\nSELECT — find things — free\n  scene, select, shot\n"
            "\nCHANGE — edit your movie — free\n  camera\n"
            "\nGENERATE — make pixels and sound — spends credits\n  estimate\n"
            "\nLOCAL — signing in, and checking this tool\n  login\n"
            "\nLEARN A COMMAND\n"
            "  zorv <noun> --help          every verb for that noun\n"
            "  zorv <noun> <verb> --help   every flag, every value, and an example that runs\n\n");
}

// Runs the overview over the real route table and counts how often each noun appears on the line
// under a family heading.
TEST(OverviewText, EveryNounOfTheRealTableOnce) {
  const std::string out = OverviewText("0.1.0", routes::All());
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < out.size();) {
    // The last piece may have no newline after it, so std::min turns a missing find into the end
    // of the text.
    const size_t nl = std::min(out.find('\n', pos), out.size());
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::map<std::string, int> seen;
  // Stops one line early so that each heading has a following line to read nouns from.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const bool heading =
        std::any_of(std::begin(kFamilyNames), std::end(kFamilyNames),
                    [&](const char* f) { return lines[i].rfind(std::string(f) + " — ", 0) == 0; });
    if (!heading) continue;
    const std::string& nouns = lines[i + 1];
    // The noun line starts with a two-space indent, so reading starts at offset 2. After the last
    // noun, comma + 2 steps past the end and ends the loop.
    for (size_t s = 2; s <= nouns.size();) {
      const size_t comma = std::min(nouns.find(", ", s), nouns.size());
      ++seen[nouns.substr(s, comma - s)];
      s = comma + 2;
    }
  }
  for (auto noun : routes::Nouns()) {
    SCOPED_TRACE(std::string(noun));
    EXPECT_EQ(seen[std::string(noun)], 1);
  }
  // Besides each known noun appearing once, the number of distinct words must equal the number of
  // nouns, so no unknown word can appear under any heading.
  EXPECT_EQ(seen.size(), routes::Nouns().size());
}

}  // namespace
}  // namespace zorv::ui
