/*
 * Tests the approval decisions and what the person is shown. A table of sessions and routes checks
 * when NeedsApproval asks. ApprovalKey must be stable for the same proposal and change with the
 * price, cap, tool or targets. ApprovalForm must name the tool and targets, escape control bytes,
 * leave out the price when nothing is spent, and hold exactly one required boolean field.
 */
#include "mcp/approval.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::mcp {
namespace {

// Searches every route for the pair. A missing pair records a test failure but returns the first
// route, so the remaining cases still run.
const routes::Route& RouteOf(std::string_view noun, std::string_view verb) {
  for (const auto& r : routes::All()) {
    if (r.noun == noun && r.verb == verb) return r;
  }
  ADD_FAILURE() << "no route " << noun << " " << verb;
  return routes::All().front();
}

TEST(NeedsApproval, OnlyWhatTheSessionAsksAbout) {
  const Selection none;
  Selection allowed;
  allowed.allowCredits = true;
  // The credits session copies allowed, so it has both allowCredits and askCredits; both then adds
  // askDestructive on top of that.
  Selection credits = allowed;
  credits.askCredits = true;
  Selection destructive;
  destructive.askDestructive = true;
  Selection both = credits;
  both.askDestructive = true;
  const json render = {{"operation", "shot.render"}, {"targetIds", {"shot_1"}}};
  json planned = render;
  planned["mode"] = "plan";
  struct Case {
    const char* name;
    const Selection& sel;
    const routes::Route& route;
    json args;
    bool want;
  };
  // Each case pairs a session with a route and arguments. The planned batch uses both asks to show
  // that plan mode overrides every flag.
  const Case cases[] = {
      {"a spend under --ask credits", credits, RouteOf("batch", "create"), render, true},
      {"a spend under --allow-credits alone", allowed, RouteOf("batch", "create"), render, false},
      // A batch may apply any edit the operation names: it is destructive.
      {"a batch under --ask destructive alone", destructive, RouteOf("batch", "create"), render,
       true},
      {"a spend that changes nothing under --ask destructive alone", destructive,
       RouteOf("audit", "continuity"), json::object(), false},
      {"a batch only planned", both, RouteOf("batch", "create"), planned, false},
      {"an audit, which always spends", credits, RouteOf("audit", "continuity"), json::object(),
       true},
      {"a delete under --ask destructive",
       destructive,
       RouteOf("shot", "delete"),
       {{"shotId", "shot_1"}},
       true},
      {"a delete under --ask credits alone",
       credits,
       RouteOf("shot", "delete"),
       {{"shotId", "shot_1"}},
       false},
      {"a free, reversible change", both, RouteOf("shot", "set-posture"), json::object(), false},
      {"a read", both, RouteOf("shot", "get"), {{"shotId", "shot_1"}}, false},
      {"nothing asked", none, RouteOf("shot", "delete"), {{"shotId", "shot_1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NeedsApproval(c.sel, c.route, c.args), c.want);
  }
}

TEST(ApprovalKey, ChangesWithWhatThePersonWasShown) {
  Proposal p;
  p.tool = "batch_create";
  p.price = 10;
  p.cap = 50;
  const json args = {{"operation", "shot.render"}, {"targetIds", {"shot_1"}}};
  const std::string key = ApprovalKey(p, args);
  // Two calls with the same proposal and arguments give the same key.
  EXPECT_EQ(ApprovalKey(p, args), key);
  Proposal dearer = p;
  dearer.price = 11;
  Proposal capped = p;
  capped.cap = 40;
  Proposal other = p;
  other.tool = "batch_retry";
  EXPECT_NE(ApprovalKey(dearer, args), key);
  EXPECT_NE(ApprovalKey(capped, args), key);
  EXPECT_NE(ApprovalKey(other, args), key);
  // Only the target id differs here, and it changes through the arguments rather than the
  // proposal.
  EXPECT_NE(ApprovalKey(p, {{"operation", "shot.render"}, {"targetIds", {"shot_2"}}}), key);
}

TEST(ApprovalForm, OneYesOrNoFieldAndWhatRunsOnWhat) {
  Proposal p;
  p.tool = "shot_delete";
  p.title = "Delete a shot";
  // The second target carries an escape sequence. The message must show it as the text \x1b and
  // must hold no raw escape byte.
  p.targets = {"shot_1", "shot_2\x1b[2J"};
  p.destructive = true;
  const json form = ApprovalForm(p);
  const std::string message = form["message"];
  EXPECT_NE(message.find("Tool: shot_delete — Delete a shot"), std::string::npos) << message;
  EXPECT_NE(message.find("On 2 targets: shot_1, shot_2\\x1b[2J"), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos);
  // Neither spends nor a price is set yet, so no Price line appears.
  EXPECT_EQ(message.find("Price"), std::string::npos);
  const json& schema = form["requestedSchema"];
  EXPECT_EQ(schema["type"], "object");
  EXPECT_EQ(schema["properties"].size(), 1u);
  EXPECT_EQ(schema["properties"]["approve"]["type"], "boolean");
  EXPECT_EQ(schema["required"], json::array({"approve"}));

  // With no cap set, the price line has no "; it may spend" tail, so the balance line follows it
  // directly.
  p.spends = true;
  p.price = 1234;
  p.balance = 12000;
  const std::string priced = ApprovalForm(p)["message"];
  EXPECT_NE(priced.find("Price: ~1,234 credits (ZORV's estimate)\nYour balance: 12,000 credits"),
            std::string::npos)
      << priced;
}

}  // namespace
}  // namespace zorv::mcp
