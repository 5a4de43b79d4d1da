/*
 * Checks that InModelWords turns the command lines and flags in prose into tool calls and
 * arguments. It also checks what ToolFor and ArgumentFor make of a command and a flag, using
 * routes looked up in the real route table.
 */
#include "mcp/words.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::mcp {
namespace {

TEST(Words, CommandsAndFlagsInAModelsTerms) {
  struct Case {
    std::string name, input;
    const routes::Route* route;
    std::string want;
  };
  const routes::Route* select = routes::Lookup("select", "");
  const routes::Route* posture = routes::Lookup("shot", "set-posture");
  // The cases show three things. A pipe and --json end or drop parts of a command line, and "--"
  // followed by a space, or a hyphen inside "50-55", is left alone. A backticked command that has
  // no tool, such as login, stays as it is. A flag outside backticks becomes its argument name
  // even when the given route does not have it.
  const Case cases[] = {
      {"a command in backticks", "The list `zorv select` handed back.", nullptr,
       "The list `select` handed back."},
      {"a command with a flag", "Run `zorv capabilities --intent` first.", nullptr,
       "Run `capabilities` with `intent` first."},
      {"a flag with its value, an id and the terminal's own flags",
       "`zorv batch retry batch_01H8N4 --only failed --json | jq .data`", nullptr,
       "`batch_retry` with `batchId`: batch_01H8N4, `only`: failed"},
      {"a bare flag of the route", "--limit caps the rows.", select, "`limit` caps the rows."},
      {"a flag of another route", "Leave it off when you pass --selection-id.", posture,
       "Leave it off when you pass `selectionId`."},
      {"a dotted flag", "Use --budget-max-credits.", nullptr, "Use `budget.maxCredits`."},
      {"a flag no route has", "There is no --autofix.", nullptr, "There is no `autofix`."},
      {"a flag in backticks", "Pass `--time-of-day` too.", nullptr, "Pass `timeOfDay` too."},
      {"no file for JSON", "The brand colors, as JSON or @file.json.", nullptr,
       "The brand colors, as JSON."},
      {"words left alone", "A range like 50-55 -- or `last:4`.", nullptr,
       "A range like 50-55 -- or `last:4`."},
      {"a local command stays", "Run `zorv login` first.", nullptr, "Run `zorv login` first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InModelWords(c.input, c.route), c.want);
  }
}

TEST(Words, ToolsAndArguments) {
  // Hyphens in the noun or verb become underscores. A command with no tool, such as login, gives
  // an empty name.
  EXPECT_EQ(ToolFor("batch", "get"), "batch_get");
  EXPECT_EQ(ToolFor("digital-actor", "list"), "digital_actor_list");
  EXPECT_EQ(ToolFor("login", ""), "");
  EXPECT_EQ(ArgumentFor("--shot-range"), "shotRange");
  EXPECT_EQ(ArgumentFor("--cursor", routes::Lookup("shot", "list")), "cursor");
}

}  // namespace
}  // namespace zorv::mcp
