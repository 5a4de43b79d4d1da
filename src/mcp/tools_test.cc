/*
 * Checks the search tool of Catalogue, and the hints on call_tool, against the real route table,
 * plus how ToolIndex::Words splits a query into words. Each test builds a Catalogue from a
 * Selection through Make, passes JSON arguments to Search, and reads the hits back in rank order
 * with Names or from the answer's text. The checks cover rank, where the tool a director means
 * must come within the first few hits. They also cover size, where text and data each stay within
 * 2000 characters whatever the input, the fields of one hit, the compact schema of a by-name
 * answer, and the refusal of arguments Search does not take.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/syntax_error.h"
#include "mcp/route_traits.h"
#include "mcp/tool_search.h"

namespace zorv::mcp {
namespace {

// ASSERT_* can only be used in a function that returns void, so a failed build is recorded with
// EXPECT_TRUE; every selection in these tests is expected to build.
Catalogue Make(Selection sel) {
  auto c = Catalogue::Build(sel);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

// Gives the hit names in rank order from the answer's "tools" array. An answer without that array
// gives an empty list, and an entry without a name gives an empty string.
std::vector<std::string> Names(const Found& f) {
  std::vector<std::string> out;
  for (const auto& t : f.data.value("tools", json::array())) out.push_back(t.value("name", ""));
  return out;
}

// Words lower-cases, splits camelCase and folds word forms to one stem. "SHOTS" gives "shot";
// "rendered", "rendering" and "renders" all give "render"; "scenes" and "scene" both give "scen";
// "shotRange" gives "shot" and "rang". Filler such as "the" is dropped, and order and repeats are
// kept.
TEST(ToolSearch, WordsFoldFormsAndDropFiller) {
  EXPECT_EQ(ToolIndex::Words("Find the night SHOTS"),
            (std::vector<std::string>{"find", "night", "shot"}));
  EXPECT_EQ(ToolIndex::Words("rendered rendering renders"),
            (std::vector<std::string>{"render", "render", "render"}));
  EXPECT_EQ(ToolIndex::Words("scenes scene shotRange batches"),
            (std::vector<std::string>{"scen", "scen", "shot", "rang", "batch"}));
  EXPECT_TRUE(ToolIndex::Words("  the of a , ; — ").empty());
}

// What a director asks, and the tool that must come first or among the first few.
TEST(ToolSearch, FindsTheToolADirectorMeans) {
  // within is a rank bound: every name in want must sit at an index below it. So {"undo",
  // {"change_revert", "batch_revert"}, 3} needs both reverts among the first three hits.
  struct Case {
    std::string query;
    std::vector<std::string> want;  // each within the first `within`
    size_t within;
  };
  const Case cases[] = {
      {"find shots", {"select"}, 1},
      {"find night shots", {"select"}, 1},
      {"wait", {"batch_wait"}, 1},
      {"wait for the render to finish", {"batch_wait"}, 1},
      {"watch a batch", {"batch_wait"}, 2},
      {"batch", {"batch_wait"}, 4},
      {"undo", {"change_revert", "batch_revert"}, 3},
      {"undo a change", {"change_revert"}, 1},
      {"revert", {"change_revert", "batch_revert"}, 3},
      {"render", {"batch_create"}, 3},
      {"render shots", {"batch_create"}, 3},
      {"scene", {"scene_list"}, 1},
      {"posture", {"shot_set_posture"}, 1},
      {"seat a character", {"shot_set_posture"}, 4},
      {"price", {"estimate"}, 1},
      {"how much will it cost", {"estimate"}, 2},
      {"export videos", {"export_videos"}, 1},
      {"delete shot", {"shot_delete"}, 1},
      {"keyframes", {"shot_set_keyframes"}, 1},
      {"lock", {"lock_create", "lock_delete", "lock_list"}, 4},
  };
  const Catalogue c = Make({.toolsets = {"all"}, .allowCredits = true, .discover = true});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto f = c.Search({{"query", tc.query}});
    ASSERT_TRUE(f.has_value());
    const auto names = Names(*f);
    for (const auto& w : tc.want) {
      // A name missing from the hits leaves at equal to end, which fails the check just as a rank
      // at or past within does.
      auto at = std::find(names.begin(), names.end(), w);
      EXPECT_TRUE(at != names.end() && static_cast<size_t>(at - names.begin()) < tc.within)
          << w << " not within the first " << tc.within << ":\n"
          << f->text;
    }
  }
}

// Whatever is asked, the answer is a few tools' names, lines and arguments, not their
// schemas: a model pays for every character.
TEST(ToolSearch, EveryAnswerIsBounded) {
  const std::string longQuery =
      "I would like to find every night shot in scene three where Alex is seated and then "
      "render them at draft quality, wait for the batch, export the videos and undo the last "
      "change if the lighting looks wrong, with a budget of two hundred credits please";
  struct Case {
    std::string name;
    json args;
  };
  // The cases cover arguments with no query, and queries that are empty, all filler, or one common
  // word that matches many tools. They also cover a hundred thousand characters, the same three
  // words five thousand times, non-ASCII text, control characters and a query that matches
  // nothing, plus a toolset filter and a name no tool has.
  const Case cases[] = {
      {"empty", json::object()},
      {"empty query", {{"query", ""}}},
      {"filler only", {{"query", "the of a"}}},
      {"render", {{"query", "render"}}},
      {"scene", {{"query", "scene"}}},
      {"shot", {{"query", "shot"}}},
      {"set", {{"query", "set"}}},
      {"a long sentence", {{"query", longQuery}}},
      {"very long", {{"query", std::string(100000, 'x') + " shot"}}},
      {"many words",
       {{"query",
         [] {
           std::string q;
           for (int i = 0; i < 5000; ++i) q += "shot scene set ";
           return q;
         }()}}},
      {"not ASCII", {{"query", "plan de tournage — scène de nuit ✂"}}},
      {"control characters", {{"query", "shot\x1b]0;title\x07\n\r\t"}}},
      {"nothing matches", {{"query", "zzqx"}}},
      {"a toolset", {{"toolset", "change"}}},
      {"a toolset and a word", {{"toolset", "change"}, {"query", "set"}}},
      {"an unknown name", {{"name", "render_all_the_shots"}}},
  };
  // Each case runs in both modes under three selections: the default, every family with credits
  // and uploads, and every family read-only. This checks the bound whatever the session lists.
  for (bool discover : {false, true}) {
    for (const auto& sel :
         {Selection{.discover = discover},
          Selection{
              .toolsets = {"all"}, .allowCredits = true, .uploads = true, .discover = discover},
          Selection{.toolsets = {"all"}, .readOnly = true, .discover = discover}}) {
      const Catalogue c = Make(sel);
      for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name + (discover ? " (discover)" : ""));
        auto f = c.Search(tc.args);
        ASSERT_TRUE(f.has_value()) << f.error().Message();
        // Both the text and the dumped structured data must fit in 2000 characters. The text is
        // never empty, even when nothing matches, and no escape character from the query reaches
        // it.
        EXPECT_LE(f->text.size(), 2000u) << f->text;
        EXPECT_LE(f->data.dump().size(), 2000u) << f->data.dump();
        EXPECT_FALSE(f->text.empty());
        EXPECT_EQ(f->text.find('\x1b'), std::string::npos);
      }
      for (const auto& set : Toolsets()) {
        SCOPED_TRACE(set);
        auto f = c.Search({{"toolset", set}});
        ASSERT_TRUE(f.has_value());
        EXPECT_LE(f->text.size(), 2000u) << f->text;
        EXPECT_LE(f->data.dump().size(), 2000u);
      }
    }
  }
}

TEST(ToolSearch, AMatchHasItsArgumentsAndWhetherItRuns) {
  // Only the select family is listed, so shot_set_posture is found but reported as not listed.
  const Catalogue c = Make({.toolsets = {"select"}, .discover = true});
  auto f = c.Search({{"query", "posture"}});
  ASSERT_TRUE(f.has_value());
  const json& hit = f->data["tools"][0];
  EXPECT_EQ(hit["name"], "shot_set_posture");
  // A hit gives each argument's JSON type by name and the required names in order, not its input
  // schema.
  EXPECT_EQ(hit["arguments"]["shotId"], "string");
  EXPECT_EQ(hit["arguments"]["alreadyInFrame"], "boolean");
  EXPECT_EQ(hit["required"], json({"shotId", "characterId", "posture"}));
  EXPECT_EQ(hit["listed"], false);
  // unavailable holds the reason, and the reason names the command-line flag that would list the
  // tool.
  EXPECT_NE(hit["unavailable"].get<std::string>().find("--toolsets change"), std::string::npos);
  EXPECT_NE(f->text.find("shot_set_posture (change): "), std::string::npos) << f->text;
  EXPECT_NE(f->text.find("shotId*: string"), std::string::npos) << f->text;
  EXPECT_EQ(f->text.find("inputSchema"), std::string::npos) << "no schema in a search";
  // The wait is found, and in the families, like any tool of its family.
  auto wait = c.Search({{"query", "wait"}, {"toolset", "generate"}});
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(Names(*wait).at(0), "batch_wait");
  EXPECT_NE(wait->text.find("--toolsets generate"), std::string::npos) << wait->text;
}

TEST(ToolSearch, ByNameTheWholeSchemaInCompactJSON) {
  const Catalogue c = Make({.toolsets = {"generate"}, .discover = true});
  // By name, the answer is the whole definition with its input schema, for route tools and the
  // server's own tools alike. The text is that same JSON dumped on one line.
  for (std::string name : {"batch_create", "batch_wait", "shot_set_posture", "call_tool"}) {
    SCOPED_TRACE(name);
    auto f = c.Search({{"name", name}});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->data["tool"]["name"], name);
    EXPECT_TRUE(f->data["tool"]["inputSchema"].is_object());
    EXPECT_EQ(f->text.find('\n'), std::string::npos) << "indented";
    EXPECT_EQ(json::parse(f->text), f->data["tool"]);
  }
  // The by-name definition says whether this session lists the tool: here batch_create is not
  // listed and batch_wait is.
  EXPECT_EQ(c.Search({{"name", "batch_create"}})->data["tool"]["listed"], false);
  EXPECT_EQ(c.Search({{"name", "batch_wait"}})->data["tool"]["listed"], true);
  // A name that is no tool's: the closest by its words, not nothing.
  auto f = c.Search({{"name", "shot_posture"}});
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(Names(*f).at(0), "shot_set_posture");
  // rfind with position 0 checks that the text begins with the notice.
  EXPECT_EQ(f->text.rfind("No tool has that name.", 0), 0u) << f->text;
}

TEST(ToolSearch, ArgumentsItDoesNotTakeAreRefused) {
  const Catalogue c = Make({});
  // Refused: arguments that are not an object, a query that is not a string, a name that is an
  // object, an unknown toolset, a misspelled key, and a 300-character key that ends in an escape
  // character.
  const json cases[] = {
      json::array(),          {{"query", 5}},     {{"name", json::object()}},
      {{"toolset", "bogus"}}, {{"quer", "shot"}}, {{std::string(300, 'k') + "\x1b", "shot"}},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.dump());
    auto f = c.Search(args);
    ASSERT_FALSE(f.has_value());
    EXPECT_NE(As<SyntaxError>(f.error()), nullptr);
    // The refusal must not echo the escape character or the whole long key, so the message stays
    // under 200 characters.
    EXPECT_EQ(f.error().Message().find('\x1b'), std::string::npos);
    EXPECT_LT(f.error().Message().size(), 200u);
  }
}

// call_tool promises what the tools it reaches do: read-only when all of them are.
TEST(ToolSearch, CallToolHintsFollowTheSession) {
  struct Case {
    std::string name;
    Selection sel;
    bool readOnly, destructive;
  };
  // The default selection, with no toolsets given, expects call_tool to be read-only. Allowing
  // every family with credits expects it to be destructive and not read-only.
  const Case cases[] = {
      {"read-only", {.toolsets = {"all"}, .readOnly = true, .discover = true}, true, false},
      {"the default", {.discover = true}, true, false},
      {"everything", {.toolsets = {"all"}, .allowCredits = true, .discover = true}, false, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Catalogue c = Make(tc.sel);
    const Tool* call = c.Find(kCallTool);
    ASSERT_NE(call, nullptr);
    const json hints = c.DefinitionOf(*call)["annotations"];
    EXPECT_EQ(hints["readOnlyHint"], tc.readOnly);
    EXPECT_EQ(hints["destructiveHint"], tc.destructive);
  }
}

}  // namespace
}  // namespace zorv::mcp
