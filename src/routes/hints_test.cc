/*
 * Checks the hand-reviewed hints against the routes themselves. Every service route must have an
 * entry with a short, unique title that is not a sentence, and local routes must have none. Each
 * flag must agree with what the route's method, parameters, enum values, credits and arguments
 * allow. A table of chosen commands pins exact flag sets, and a copy of a route must still find
 * its title.
 */
#include "routes/hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>

namespace zorv::routes {
namespace {

// Walks every route once. The set collects titles, so a second route with the same title fails on
// insertion.
TEST(Hints, EveryRouteOfTheServiceHasThemAndLocalRoutesNone) {
  std::set<std::string_view> titles;
  for (const auto& r : All()) {
    SCOPED_TRACE(r.Command());
    const Hints* h = HintsFor(r);
    if (r.family == Family::kLocal) {
      EXPECT_EQ(h, nullptr);
      EXPECT_TRUE(r.hints.title.empty()) << "hints on a route of this machine";
      EXPECT_FALSE(r.hints.readOnly || r.hints.destructive || r.hints.idempotent ||
                   r.hints.openWorld);
      continue;
    }
    ASSERT_EQ(h, &r.hints);
    EXPECT_FALSE(h->title.empty()) << "no reviewed hints";
    // Titles stay at most 60 characters and must not end with a full stop.
    EXPECT_LE(h->title.size(), 60u);
    EXPECT_NE(h->title.back(), '.') << "a title is not a sentence";
    EXPECT_TRUE(titles.insert(h->title).second) << "two tools share the title " << h->title;
    EXPECT_FALSE(h->readOnly && h->destructive);
    // Only two methods are tied to flags: a GET must be read-only and a DELETE destructive. POST,
    // PUT and PATCH are left to the review.
    if (r.method == "GET") {
      EXPECT_TRUE(h->readOnly) << "a GET that changes something?";
    }
    if (r.method == "DELETE") {
      EXPECT_TRUE(h->destructive);
    }
  }
}

// True when any parameter's enum lists one of the given values. A parameter without an enum adds
// nothing.
bool AllowsAny(const Route& r, std::initializer_list<std::string_view> values) {
  for (const auto& p : r.params) {
    for (auto v : p.enumValues) {
      if (std::find(values.begin(), values.end(), v) != values.end()) return true;
    }
  }
  return false;
}

bool IsSwitch(const Route& r, std::string_view name) {
  const auto* p = r.Param(name);
  return p != nullptr && p->type == ParamType::kBool;
}

// A route that runs a batch's items — starts one, resumes or retries it, runs a plan or an
// audit's fixes — applies whatever edit the batch names.
bool RunsBatchItems(const Route& r) {
  // Checked first because "estimate" has an operation parameter yet only prices work and is hinted
  // read-only.
  if (r.hints.readOnly) return false;  // pricing an operation runs nothing
  if (r.Param("operation") != nullptr) return true;
  // Free routes are dropped before the id check, so a route that names a batch but costs nothing
  // is not counted as a runner.
  if (r.credits == Credits::kFree) return false;
  return std::any_of(r.args.begin(), r.args.end(), [](std::string_view a) {
    return a == "batchId" || a == "planId" || a == "auditId";
  });
}

// Hints follow what any value of a route's arguments can do, not what its example does.
TEST(Hints, EffectsThatDependOnAnArgument) {
  std::set<std::string> batchRunners;
  for (const auto& r : All()) {
    if (r.family == Family::kLocal) continue;
    SCOPED_TRACE(r.Command());
    const Hints& h = r.hints;
    if (h.readOnly) {
      EXPECT_FALSE(h.destructive);
    }
    if (AllowsAny(r, {"delete", "remove", "replace", "merge"})) {
      EXPECT_TRUE(h.destructive) << "some value deletes or replaces";
    }
    if (AllowsAny(r, {"add", "append"})) {
      EXPECT_FALSE(h.idempotent) << "some value adds: twice is not once";
    }
    if (IsSwitch(r, "renumber")) {
      EXPECT_TRUE(h.destructive) << "it can renumber what follows";
    }
    if (IsSwitch(r, "syncBack")) {
      EXPECT_TRUE(h.destructive) << "it can write over the shots";
    }
    if (RunsBatchItems(r)) {
      batchRunners.insert(r.Command());
      EXPECT_TRUE(h.destructive) << "a batch's items may be any edit";
      EXPECT_FALSE(h.idempotent) << "each run works and charges again";
    }
    // The one open-world rule: files on this machine, or a destination outside ZORV.
    const auto* out = r.Param("out");
    const bool files = r.localPath || (out != nullptr && out->in == ParamIn::kLocal);
    // A route is open-world exactly when it touches local files or has a destination parameter. So
    // "publish", with its destination, must carry O, and a route with neither must not.
    EXPECT_EQ(h.openWorld, files || r.Param("destination") != nullptr);
  }
  // The rule above reaches what it is meant to, and no more.
  EXPECT_EQ(batchRunners, (std::set<std::string>{"batch create", "batch resume", "batch retry",
                                                 "plan execute", "audit apply-fixes"}));
}

TEST(Hints, WhatTheToolsDo) {
  struct Case {
    std::string_view noun, verb;
    bool readOnly, destructive, idempotent, openWorld;
  };
  // Each row gives the expected readOnly, destructive, idempotent and openWorld flags. An empty
  // verb looks up a noun-only command such as "estimate".
  const Case cases[] = {
      {"batch", "revert", false, true, false, false},
      {"change", "revert", false, true, false, false},
      {"version", "restore", false, true, false, false},
      {"batch", "cancel", false, true, true, false},
      {"project", "renumber", false, true, true, false},
      {"shot", "delete", false, true, true, false},
      {"estimate", "", true, false, true, false},
      {"version", "diff", true, false, true, false},
      {"reframe", "check", true, false, true, false},
      {"select", "", true, false, true, false},
      {"audit", "continuity", true, false, false, false},
      {"publish", "", false, false, false, true},
      {"batch", "create", false, true, false, false},
      {"plan", "execute", false, true, false, false},
      {"audit", "apply-fixes", false, true, false, false},
      {"shot", "set-keyframes", false, true, false, false},
      {"shot", "set-prompt", false, true, false, false},
      {"export", "videos", false, false, false, true},
      {"shot", "set-posture", false, false, true, false},
      {"shot", "add-cast", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.noun) + " " + std::string(c.verb));
    const Route* r = Lookup(c.noun, c.verb);
    ASSERT_NE(r, nullptr);
    const Hints* h = HintsFor(*r);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->readOnly, c.readOnly);
    EXPECT_EQ(h->destructive, c.destructive);
    EXPECT_EQ(h->idempotent, c.idempotent);
    EXPECT_EQ(h->openWorld, c.openWorld);
  }
  // A copy of a route carries its hints with it.
  Route copy = *Lookup("shot", "set-posture");
  ASSERT_EQ(HintsFor(copy), &copy.hints);
  EXPECT_EQ(HintsFor(copy)->title, "Set a character's posture in a shot");
}

}  // namespace
}  // namespace zorv::routes
