/*
 * Tests the parser on arguments built by hand. It covers words and repeated flags, when a flag
 * takes the next argument, help, version and "--", the refusal of single-dash arguments, and the
 * resolution of words to a route and to that route's flags.
 */
#include "command/parse.h"

#include <gtest/gtest.h>

#include "base/syntax_error.h"

namespace zorv::command {
namespace {

// Parse takes a span. The vector parameter keeps the arguments alive for the call and lets a test
// pass a braced list.
Result<Parsed> ParseOf(std::vector<std::string> args) { return Parse(args); }

TEST(Parse, WordsFlagsAndRepeats) {
  auto p = ParseOf({"scene", "list", "--limit", "5", "--cursor", "abc"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->words, (std::vector<std::string>{"scene", "list"}));
  EXPECT_EQ(p->Text("--limit"), "5");
  EXPECT_EQ(p->Text("--cursor"), "abc");
  EXPECT_TRUE(p->repeated.empty());

  // The "=" form and the spaced form of one flag both feed `repeated`, in the order they were
  // given.
  p = ParseOf({"--tags=a", "--tags", "b"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text("--tags"), "b");
  EXPECT_EQ(p->repeated.at("--tags"), (std::vector<std::string>{"a", "b"}));
}

TEST(Parse, ValueTaking) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> words;
    std::string flag, text;
  };
  // "--limit scene" shows that a non-switch flag takes even a word as its value. "--limit -5"
  // shows that a negative number can be a value even though "-5" alone is refused.
  const std::vector<Case> cases = {
      {"switch leaves the word", {"--json", "scene"}, {"scene"}, "--json", ""},
      {"flag takes the word", {"--limit", "scene"}, {}, "--limit", "scene"},
      {"negative number as text", {"--limit", "-5"}, {}, "--limit", "-5"},
      {"watch before id",
       {"batch", "get", "--watch", "bat_1"},
       {"batch", "get"},
       "--watch",
       "bat_1"},
      {"watch after id",
       {"batch", "get", "bat_1", "--watch"},
       {"batch", "get", "bat_1"},
       "--watch",
       ""},
      {"flag before flag", {"--confirm", "--out", "x"}, {}, "--confirm", ""},
      {"equals with nothing", {"--out="}, {}, "--out", ""},
      {"double dash equals", {"--=x"}, {}, "--", "x"},
      {"empty argument is a word", {""}, {""}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = ParseOf(c.args);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->words, c.words);
    // Cases with an empty flag, such as the empty argument, check only the words.
    if (!c.flag.empty()) {
      EXPECT_TRUE(p->Has(c.flag));
      EXPECT_EQ(p->Text(c.flag), c.text);
    }
  }
}

TEST(Parse, HelpVersionAndDoubleDash) {
  // A trailing "help" sets the switch and is not kept as a word, so only two words remain.
  auto p = ParseOf({"scene", "list", "help"});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->help);
  EXPECT_EQ(p->words.size(), 2u);

  p = ParseOf({"help", "scene"});
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->help);
  EXPECT_EQ(p->words[0], "help");

  p = ParseOf({"--", "--help", "-x"});
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->help);
  EXPECT_EQ(p->words, (std::vector<std::string>{"--help", "-x"}));

  // "-v" is assigned rather than passed through Set, so giving it twice leaves `repeated` empty.
  p = ParseOf({"-v", "-v"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text("--version"), "true");
  EXPECT_TRUE(p->repeated.empty());

  p = ParseOf({"--version=x"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text("--version"), "x");
}

TEST(Parse, SingleDashIsRefused) {
  struct Case {
    std::string arg, wrong, suggest;
  };
  // Each suggestion is the argument with one more dash prepended. The fix is left empty.
  const std::vector<Case> cases = {
      {"-5", "\"-5\" isn't a flag zorv knows.", "--5"},
      {"-", "\"-\" isn't a flag zorv knows.", "--"},
      {"-x", "\"-x\" isn't a flag zorv knows.", "--x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto p = ParseOf({"shot", "list", c.arg});
    ASSERT_FALSE(p);
    const auto* se = As<SyntaxError>(p.error());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->wrong, c.wrong);
    EXPECT_EQ(se->suggest, c.suggest);
    EXPECT_EQ(se->fix, "");
  }
}

TEST(Parse, RouteFor) {
  struct Case {
    std::vector<std::string> words;
    std::string want;  // "" for none
  };
  // A bare "version" finds nothing while "version list" does, so "version" has no verb-less single
  // route. "select" does.
  const std::vector<Case> cases = {
      {{"select", "foo"}, "select"},
      {{"version"}, ""},
      {{"version", "list"}, "version list"},
      {{"scene"}, ""},
      {{"nope", "list"}, ""},
  };
  for (const auto& c : cases) {
    Parsed p;
    p.words = c.words;
    const auto* r = RouteFor(p);
    SCOPED_TRACE(c.want);
    EXPECT_EQ(r ? r->Command() : "", c.want);
  }
  // "--mode" is claimed by "batch create" but not by "scene list".
  Parsed p;
  p.words = {"batch", "create"};
  EXPECT_TRUE(ClaimedByRoute(p, "--mode"));
  p.words = {"scene", "list"};
  EXPECT_FALSE(ClaimedByRoute(p, "--mode"));
}

}  // namespace
}  // namespace zorv::command
