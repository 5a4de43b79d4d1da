#include "ui/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/testutil.h"
#include "ui/writer.h"

namespace zorv::ui {
namespace {

using routes::Param;
using routes::Route;

const std::string kGlobal =
    "\nGLOBAL\n"
    "  --json                 Print exactly what ZORV sent, one line, for\n"
    "                         scripts and jq.\n"
    "  --project-id <string>  Act on this project just for this command,\n"
    "                         without moving your cursor.\n"
    "  --api-url <string>     Point at a different ZORV.\n"
    "  --verbose              Show the extra detail behind an error.\n";

const char* const kFamilyNames[] = {"SELECT",   "UPLOAD", "DOWNLOAD", "CHANGE",
                                    "GENERATE", "MANAGE", "LOCAL"};

Route setActing() {
  return {.Noun = "shot",
          .Verb = "set-acting",
          .Method = "PATCH",
          .Path = "/v1/shots/{id}/acting",
          .Args = {"shotId"},
          .Family = routes::Family::Change,
          .Credits = routes::Credits::Free,
          .Batchable = "shot.setActing",
          .Summary = "Change how the characters in a shot act.",
          .Params = {{.Name = "characterId", .Required = true, .Help = "Who."},
                     {.Name = "intensity",
                      .Type = routes::ParamType::Int,
                      .Help = "How strongly, 1 to 10."}},
          .Example = "zorv shot set-acting shot_01H8N4 --character-id char_alex"};
}

TEST(HelpText, FullScreen) {
  EXPECT_EQ(HelpText(setActing()),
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

TEST(HelpText, VerblessWithoutFlagsBlockedAndNoted) {
  const Route r{.Noun = "publish",
                .Method = "POST",
                .Path = "/v1/projects/{id}/publish",
                .Args = {"projectId"},
                .Family = routes::Family::Manage,
                .Credits = routes::Credits::Spends,
                .Summary =
                    "Put the finished movie out where people can watch it, with every "
                    "shot rendered at full quality first.",
                .Note =
                    "Publishing renders every stale shot again, which is where the credits "
                    "go; check with estimate first.",
                .Blocked = "The service has not settled how publishing is billed."};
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

TEST(HelpText, LocalRouteHasNoEndpointLine) {
  const Route r{.Noun = "login",
                .Family = routes::Family::Local,
                .Summary = "Sign in.",
                .Params = {{.Name = "apiKey", .Help = "Use an API key instead of the browser."}},
                .Example = "zorv login"};
  EXPECT_EQ(HelpText(r),
            "\nSign in.\n"
            "\nUSAGE\n  zorv login [flags]\n"
            "\nFLAGS\n"
            "  --api-key <string>  Use an API key instead of the browser.\n" +
                kGlobal + "\nEXAMPLE\n  zorv login\n\n");
}

TEST(GlobalParams, SectionWidths) {
  const auto globals = globalParams();
  ASSERT_EQ(globals.size(), 4u);
  EXPECT_EQ("\nGLOBAL\n" + renderFlags(globals), kGlobal);
  for (const auto& p : globals) {
    SCOPED_TRACE(std::string(p.Name));
    EXPECT_FALSE(p.Required);
    EXPECT_TRUE(p.Enum.empty());
  }
}

TEST(Placeholder, Table) {
  struct Case {
    const char* name;
    Param in;
    std::string want;
  };
  const Case cases[] = {
      {"int", {.Name = "n", .Type = routes::ParamType::Int}, "<n>"},
      {"int with enum: the type wins",
       {.Name = "n", .Type = routes::ParamType::Int, .Enum = {"1", "2"}},
       "<n>"},
      {"bool", {.Name = "b", .Type = routes::ParamType::Bool}, ""},
      {"json", {.Name = "j", .Type = routes::ParamType::Json}, "<json>"},
      {"list", {.Name = "l", .Type = routes::ParamType::List, .Enum = {"cast"}}, "<a,b>"},
      {"string with enum", {.Name = "s", .Enum = {"a"}}, "<value>"},
      {"string", {.Name = "s"}, "<string>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeholder(c.in), c.want);
  }
}

TEST(RenderFlags, Table) {
  struct Case {
    const char* name;
    std::vector<Param> in;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"enum appended after a full stop",
       {{.Name = "timeOfDay", .Enum = {"day", "night"}, .Help = "When it happens"}},
       "  --time-of-day <value>  When it happens. One of: day | night\n"},
      {"enum help already ending in a full stop, trailing spaces dropped",
       {{.Name = "k", .Enum = {"a", "b"}, .Help = "Pick.  "}},
       "  --k <value>  Pick. One of: a | b\n"},
      {"required with empty help",
       {{.Name = "out", .Required = true}},
       "  --out <string>  required.\n"},
      {"empty help with enum",
       {{.Name = "k", .Enum = {"a", "b"}}},
       "  --k <value>  One of: a | b\n"},
      {"required with enum",
       {{.Name = "k", .Enum = {"a"}, .Required = true, .Help = "Which"}},
       "  --k <value>  required. Which. One of: a\n"},
      {"bool column keeps its trailing space",
       {{.Name = "confirm", .Type = routes::ParamType::Bool, .Help = "Yes."},
        {.Name = "ab", .Help = "X."}},
       "  --confirm      Yes.\n"
       "  --ab <string>  X.\n"},
      {"column over 26 overflows alone",
       {{.Name = "onlyIfCurrentLocation", .Type = routes::ParamType::Json, .Help = "Long one."},
        {.Name = "x", .Help = "Short one."}},
       "  --only-if-current-location <json>   Long one.\n"
       "  --x <string>                Short one.\n"},
      {"help wrapped under its column",
       {{.Name = "kind",
         .Enum = {"video", "firstFrame", "dialogue", "mega"},
         .Help = "Which prompt to write out."}},
       "  --kind <value>  Which prompt to write out. One of: video | firstFrame\n"
       "                  | dialogue | mega\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderFlags(c.in), c.want);
  }
}

TEST(FlagHelp, ScreenAndPage) {
  struct Case {
    const char* name;
    Param in;
    std::string screen, page;
  };
  const Case cases[] = {
      {"plain", {.Name = "x", .Help = "Who."}, "Who.", "Who."},
      {"required",
       {.Name = "x", .Required = true, .Help = "Who."},
       "required. Who.",
       "Required. Who."},
      {"enum after an added full stop",
       {.Name = "t", .Enum = {"day", "night"}, .Help = "When it happens"},
       "When it happens. One of: day | night",
       "When it happens. One of: day, night."},
      {"required enum with trailing spaces",
       {.Name = "k", .Enum = {"a"}, .Required = true, .Help = "Which  "},
       "required. Which. One of: a",
       "Required. Which. One of: a."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FlagHelp(c.in, HelpForm::Screen), c.screen);
    EXPECT_EQ(FlagHelp(c.in, HelpForm::Page), c.page);
  }
}

TEST(NounsByFamily, FirstRouteDecidesAndTableOrderStays) {
  const std::vector<Route> table = {
      {.Noun = "shot", .Verb = "list", .Family = routes::Family::Select},
      {.Noun = "select", .Family = routes::Family::Select},
      {.Noun = "shot", .Verb = "set-acting", .Family = routes::Family::Change},
      {.Noun = "login", .Family = routes::Family::Local},
      {.Noun = "camera", .Verb = "set", .Family = routes::Family::Change},
  };
  const auto got = NounsByFamily(table);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Family, routes::Family::Select);
  EXPECT_EQ(got[0].Nouns, (std::vector<std::string_view>{"shot", "select"}));
  EXPECT_EQ(got[1].Family, routes::Family::Change);
  EXPECT_EQ(got[1].Nouns, (std::vector<std::string_view>{"camera"}));
  EXPECT_EQ(got[2].Family, routes::Family::Local);
  EXPECT_EQ(got[2].Nouns, (std::vector<std::string_view>{"login"}));
}

TEST(RenderFlags, NoLinePastSeventyTwoUnlessOneWord) {
  const std::vector<Param> params = {
      {.Name = "shotRange",
       .Help = "Shots by number: \"50-55\", \"12,19,41\", \"last:4\", or \"60-\" for everything "
               "from 60 on."},
      {.Name = "aspectRatio",
       .Help = "Only shots at this shape, like \"9:16\" — useful for finding the ones that no "
               "longer match the movie."},
  };
  const std::string out = renderFlags(params);
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t nl = out.find('\n', pos);
    EXPECT_LE(nl - pos, 72u) << out.substr(pos, nl - pos);
    pos = nl + 1;
  }
}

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
       {.Noun = "audit",
        .Verb = "apply-fixes",
        .Args = {"auditId"},
        .Credits = routes::Credits::Spends},
       {sel, est, bal}},
      {"may spend with an asset flag",
       {.Noun = "script",
        .Verb = "import",
        .Credits = routes::Credits::Policy,
        .Params = {{.Name = "assetId"}, {.Name = "assetIds", .Type = routes::ParamType::List}}},
       {est, bal, up}},
      {"select itself takes ids but is not suggested", {.Noun = "select", .Args = {"x"}}, {}},
      {"batchable names the noun",
       {.Noun = "scene", .Verb = "delete", .Batchable = "scene.delete"},
       {{"zorv batch create", "the same change across many scenes"}}},
      {"never suggests the command itself: estimate",
       {.Noun = "estimate", .Credits = routes::Credits::Policy},
       {bal}},
      {"never suggests the command itself: asset upload",
       {.Noun = "asset", .Verb = "upload", .Args = {"path"}, .Params = {{.Name = "assetId"}}},
       {sel}},
      {"never suggests the command itself: batch create",
       {.Noun = "batch", .Verb = "create", .Batchable = "batch.create"},
       {}},
      {"free and plain", {.Noun = "project", .Verb = "list"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seeAlso(c.in), c.want);
  }
}

TEST(NounHelpText, VerblessFirstAndMarks) {
  const Route list{.Noun = "version", .Verb = "list", .Summary = "Every saved version."};
  const Route restore{.Noun = "version",
                      .Verb = "restore",
                      .Credits = routes::Credits::Policy,
                      .Summary = "Go back."};
  const Route diff{
      .Noun = "version", .Verb = "diff", .Credits = routes::Credits::Spends, .Summary = "Compare."};
  const Route local{
      .Noun = "version", .Family = routes::Family::Local, .Summary = "This tool's version."};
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
      {.Noun = "select", .Family = routes::Family::Select},
      {.Noun = "shot", .Verb = "list", .Family = routes::Family::Select},
      {.Noun = "scene", .Verb = "list", .Family = routes::Family::Select},
      {.Noun = "shot", .Verb = "set-acting", .Family = routes::Family::Change},
      {.Noun = "camera", .Verb = "set", .Family = routes::Family::Change},
      {.Noun = "login", .Family = routes::Family::Local},
      {.Noun = "estimate", .Family = routes::Family::Generate},
  };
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

TEST(OverviewText, EveryNounOfTheRealTableOnce) {
  const std::string out = OverviewText("0.1.0", routes::All());
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < out.size();) {
    const size_t nl = std::min(out.find('\n', pos), out.size());
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::map<std::string, int> seen;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const bool heading =
        std::any_of(std::begin(kFamilyNames), std::end(kFamilyNames),
                    [&](const char* f) { return lines[i].rfind(std::string(f) + " — ", 0) == 0; });
    if (!heading) continue;
    const std::string& nouns = lines[i + 1];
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
  EXPECT_EQ(seen.size(), routes::Nouns().size());
}

}  // namespace
}  // namespace zorv::ui
