/*
 * Tests flag binding end to end: BindOn builds a command line from noun, verb and flags, parses it
 * with Parse and binds the flags with BindFlags against the looked-up route, passing no positional
 * words. WrongOf reduces a result to its SyntaxError's wrong line so the table of refusals
 * compares plain strings. The other tests check where values land in Bound (query, body, local,
 * idempotencyKey), how dotted params nest, reading --params from @path for files, folders, devices
 * and pipes, and QueryString.
 */
#include "command/bind_flags.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/syntax_error.h"

namespace zorv::command {
namespace {

Result<Bound> BindOn(const char* noun, const char* verb, std::vector<std::string> args) {
  std::vector<std::string> all = {noun};
  // An empty verb means the noun alone names the route, as with select, so no empty word goes into
  // the line.
  if (*verb != '\0') all.push_back(verb);
  all.insert(all.end(), args.begin(), args.end());
  auto p = Parse(all);
  EXPECT_TRUE(p);
  // Only flags are bound here; no words go to BindFlags as positional args.
  return BindFlags(p->flags, p->repeated, *routes::Lookup(noun, verb));
}

std::string WrongOf(const Result<Bound>& r) {
  if (r) return "<bound>";
  const auto* se = As<SyntaxError>(r.error());
  // A refusal that isn't a SyntaxError gets its own marker, so it can't be mistaken for success or
  // for a wrong line.
  return se ? se->wrong : "<not a usage error>";
}

TEST(BindFlags, Refusals) {
  struct Case {
    std::string name;
    const char *noun, *verb;
    std::vector<std::string> args;
    std::string wrong;
  };
  // The int rows follow CoerceInt: one leading + is taken off and from_chars takes at most one -,
  // so ++5, +-5, -+5 and --5 are refused; 9223372036854775808 is one past the int64 maximum and
  // fails as out of range. An empty --limit= is refused too, and --params @ reads an empty path,
  // so the message is Couldn't read followed by just the period. Enum checks compare exactly, so
  // Scene does not match a lower-case value.
  const std::vector<Case> cases = {
      {"where alone",
       "shot",
       "list",
       {"--where", "x"},
       "There's no --where flag, and there won't be."},
      {"where elsewhere",
       "credits",
       "balance",
       {"--where"},
       "There's no --where flag, and there won't be."},
      {"unknown flag", "shot", "get", {"--shot-range", "1"}, "Unknown flag --shot-range."},
      {"bool maybe",
       "export",
       "cut",
       {"--confirm", "maybe", "--out", "o"},
       "--confirm doesn't take \"maybe\"."},
      {"int with exponent",
       "shot",
       "list",
       {"--limit", "1e3"},
       "--limit takes a number, not \"1e3\"."},
      {"int empty", "shot", "list", {"--limit="}, "--limit takes a number, not \"\"."},
      {"int two plus signs",
       "shot",
       "list",
       {"--limit", "++5"},
       "--limit takes a number, not \"++5\"."},
      {"int plus then minus",
       "shot",
       "list",
       {"--limit", "+-5"},
       "--limit takes a number, not \"+-5\"."},
      {"int minus then plus",
       "shot",
       "list",
       {"--limit", "-+5"},
       "--limit takes a number, not \"-+5\"."},
      {"int two minus signs",
       "shot",
       "list",
       {"--limit=--5"},
       "--limit takes a number, not \"--5\"."},
      {"int overflow",
       "shot",
       "list",
       {"--limit", "9223372036854775808"},
       "--limit takes a number, not \"9223372036854775808\"."},
      {"enum list item",
       "select",
       "",
       {"--expand", "cast,crew"},
       "--expand doesn't take \"crew\"."},
      {"enum is case-sensitive",
       "select",
       "",
       {"--kind", "Scene"},
       "--kind doesn't take \"Scene\"."},
      {"missing required", "asset", "download", {"--asset-ids", "a"}, "--out is required."},
      {"json at alone",
       "batch",
       "create",
       {"--operation", "x", "--params", "@"},
       "Couldn't read ."},
      {"json truncated",
       "batch",
       "create",
       {"--operation", "x", "--params", "{\"a\":"},
       "--params isn't valid JSON."},
      {"version with words", "shot", "list", {"--version"}, "Unknown flag --version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrongOf(BindOn(c.noun, c.verb, c.args)), c.wrong);
  }
}

// A misspelled flag gets the route's nearest flag as suggest, and expected points at the command's
// --help.
TEST(BindFlags, SuggestsTheNearestFlag) {
  auto b = BindOn("shot", "list", {"--shot-rnage", "1"});
  ASSERT_FALSE(b);
  EXPECT_EQ(As<SyntaxError>(b.error())->suggest, "--shot-range");
  EXPECT_EQ(As<SyntaxError>(b.error())->expected,
            "zorv shot list --help  lists every flag for this command.");
}

// A bare --confirm binds true, since empty text counts as true; an empty --out stays an empty
// string rather than being dropped.
TEST(BindFlags, Values) {
  auto b = BindOn("export", "cut", {"--confirm", "--out", "o"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->local["confirm"], true);
  EXPECT_EQ(b->local["out"], "o");
  EXPECT_TRUE(b->body.empty());

  b = BindOn("export", "cut", {"--confirm", "false", "--out", ""});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->local["confirm"], false);
  EXPECT_EQ(b->local["out"], "");

  // The + sign is dropped, so the query carries 20; the comma-separated list goes into the query
  // as one text, a,b.
  b = BindOn("shot", "list", {"--limit", "+20", "--cast-includes", "a,b"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->query.at("limit"), std::vector<std::string>{"20"});
  EXPECT_EQ(b->query.at("castIncludes"), std::vector<std::string>{"a,b"});

  // Each repeated --tags value is split at commas, trimmed and stripped of empty pieces: a,b and "
  // c ,, d" give a, b, c, d. A negative limit is kept as -5.
  b = BindOn("select", "", {"--tags", "a,b", "--tags", " c ,, d", "--limit", "-5"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->body["tags"], json({"a", "b", "c", "d"}));
  EXPECT_EQ(b->body["limit"], -5);

  // Commas alone leave no items; tags then sits in the body as null, and the dump shows it is sent
  // as an explicit null, not left out.
  b = BindOn("select", "", {"--tags", ",,,"});
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->body["tags"].is_null());
  EXPECT_EQ(b->body.dump(), "{\"tags\":null}");
}

// Dotted params nest: the two budget flags fill one budget object and a bare --notify-on-complete
// gives notify.onComplete true. The idempotency key goes to Bound, not the body. The params JSON
// keeps its numbers as read: 1.0 dumps as 1 and 1e300 as 1e+300.
TEST(BindFlags, NestedBodyIdempotencyAndProject) {
  auto b = BindOn("batch", "create",
                  {"--operation", "shot.setPosture", "--budget-max-credits", "200",
                   "--budget-on-exceed", "stop", "--notify-on-complete", "--idempotency-key", "k1",
                   "--params", "{\"n\": 1.0, \"big\": 1e300, \"x\": [0.5]}"});
  ASSERT_TRUE(b) << WrongOf(b);
  EXPECT_EQ(b->body["budget"], json({{"maxCredits", 200}, {"onExceed", "stop"}}));
  EXPECT_EQ(b->body["notify"], json({{"onComplete", true}}));
  EXPECT_EQ(b->idempotencyKey, "k1");
  EXPECT_FALSE(b->body.contains("idempotencyKey"));
  EXPECT_EQ(b->body["params"].dump(), "{\"big\":1e+300,\"n\":1,\"x\":[0.5]}");

  // --project-id on credits balance puts nothing into body or query.
  b = BindOn("credits", "balance", {"--project-id", "proj_1"});
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->body.empty());
  EXPECT_TRUE(b->query.empty());
}

// The leading space and trailing newline in the file are accepted by the JSON reader; the file is
// removed before the asserts so a failure leaves nothing behind.
TEST(BindFlags, JsonFromFile) {
  const char* path = "bind_flags_test_params.json";
  {
    std::ofstream f(path);
    f << " {\"posture\": \"seated\"}\n";
  }
  auto b = BindOn("batch", "create", {"--operation", "x", "--params", std::string("@") + path});
  std::remove(path);
  ASSERT_TRUE(b) << WrongOf(b);
  EXPECT_EQ(b->body["params"], json({{"posture", "seated"}}));
}

// What the hint says depends on what stands at the path: a folder is a path to check like a
// missing file; a device or a pipe is refused for what it is.
TEST(BindFlags, JsonFromPathsThatCannotBeRead) {
  // The folder row uses this directory itself; any fifo left by an earlier run is removed first so
  // mkfifo can succeed.
  const std::string dir = ::testing::TempDir() + "bind_flags_paths";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo";
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name, path, expected;
  };
  const std::string checkPath = "@path reads the JSON from a file. Check the path.";
  const Case cases[] = {
      {"missing file", dir + "/missing.json", checkPath},
      {"folder", dir, checkPath},
      {"device", "/dev/zero", "@path reads the JSON from a regular file, not a device or pipe."},
      {"pipe", fifo, "@path reads the JSON from a regular file, not a device or pipe."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = BindOn("batch", "create", {"--operation", "x", "--params", "@" + c.path});
    ASSERT_FALSE(b);
    const auto* se = As<SyntaxError>(b.error());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->wrong, "Couldn't read " + c.path + ".");
    EXPECT_EQ(se->expected, c.expected);
  }
  std::filesystem::remove_all(dir);
}

// A bool becomes true, an integer its digits, a list its comma-joined items, and spaces in text
// stay as they are.
TEST(BindFlags, QueryString) {
  EXPECT_EQ(QueryString(json(true)), "true");
  EXPECT_EQ(QueryString(json(-7)), "-7");
  EXPECT_EQ(QueryString(json({"a", "b"})), "a,b");
  EXPECT_EQ(QueryString(json("x y")), "x y");
}

}  // namespace
}  // namespace zorv::command
