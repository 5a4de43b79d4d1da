/*
 * Checks the text a usage error renders to, the stream each kind of failure is written to, and the
 * layout of the unknown-command error. Rendered unwraps an Err to its SyntaxError and renders it.
 * Any other error yields a marker string, so a wrong kind fails the comparison instead of being
 * dereferenced. Every table runs its cases under SCOPED_TRACE, so a failure names its case.
 */
#include "ui/error_text.h"

#include <gtest/gtest.h>

#include "api/envelope.h"

namespace zorv::ui {
namespace {

std::string Rendered(const Err& e) {
  const auto* se = As<SyntaxError>(e);
  if (se == nullptr) return "<not a SyntaxError>";
  return SyntaxErrorText(*se);
}

TEST(SyntaxErrorRender, Layouts) {
  struct Case {
    const char* name;
    Err in;
    std::string want;
  };
  // The second case fixes the order of the parts: the suggestion as "Did you mean S?", then the
  // expected text, then the fix lines indented six spaces. In the third case, 70 'a's plus "
  // bbbbb" make 76 bytes, which is over 74, so "bbbbb" starts a new two-space-indented line. The
  // "c   d" line keeps its own break and its spaces collapse to one.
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
    EXPECT_EQ(Rendered(c.in), c.want);
  }
}

TEST(FailureOutput, OnlyAServiceErrorUnderJSONGoesToTheResultsStream) {
  // A service error with status 423 whose last argument is a body with leading spaces; under JSON
  // only that body, trimmed of its leading white space, goes to the results stream.
  const Err service = Err::Make<api::Error>("locked", "The shot is locked.", "", nlohmann::json(),
                                            "", false, 423, "  {\"error\":{}}\n");
  struct Case {
    const char* name;
    Err in;
    bool json;
    Streams want;
  };
  // A SyntaxError anywhere in a wrapped tree wins over the service error inside it, so nothing
  // goes to out. Non-usage errors shown as text begin with a blank line.
  const Case cases[] = {
      {"usage error under JSON", NewSyntaxError("Nope."), true, {"", "✗ Nope.\n\n"}},
      {"usage error wrapping a service error",
       WrapAll({service, NewSyntaxError("Nope.")}, "x"),
       true,
       {"", "✗ Nope.\n\n"}},
      {"service error under JSON: its body, trimmed", service, true, {"{\"error\":{}}\n", ""}},
      {"service error as text", service, false, {"", "\n✗ The shot is locked.\n\n"}},
      {"other error under JSON", NewErr("broke"), true, {"", "\n✗ broke\n\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Streams got = FailureOutput(c.in, c.json, /*verbose=*/false);
    EXPECT_EQ(got.out, c.want.out);
    EXPECT_EQ(got.err, c.want.err);
  }
}

TEST(Constructors, UnknownCommandRendersNounsWrappedThenTheHelpLine) {
  std::vector<std::string_view> nouns;
  for (const char* n :
       {"select", "scene",       "shot",     "layer",  "character", "set",    "asset",
        "export", "camera-plan", "look",     "prompt", "structure", "tag",    "lock",
        "review", "version",     "generate", "batch",  "project",   "credits"}) {
    nouns.push_back(n);
  }
  // Twenty nouns, more than fit on one 74-column line, so the expected block must wrap.
  const std::string out = Rendered(ErrUnknownCommand("zzz", {}, nouns));
  EXPECT_EQ(out.substr(0, out.find('\n')), "✗ There's no \"zzz\" command.");
  const std::string tail = "\n  zorv help lists them all.\n\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // Every line of the expected block starts with two spaces and stays within 74 + 2 columns.
  const size_t start = out.find("\n\n") + 2;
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
  // At least two noun lines plus the help line.
  EXPECT_GE(lines, 3u);
}

}  // namespace
}  // namespace zorv::ui
