#include "routes/hints.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zorv::routes {
namespace {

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
    EXPECT_LE(h->title.size(), 60u);
    EXPECT_NE(h->title.back(), '.') << "a title is not a sentence";
    EXPECT_TRUE(titles.insert(h->title).second) << "two tools share the title " << h->title;
    EXPECT_FALSE(h->readOnly && h->destructive);
    if (r.method == "GET") {
      EXPECT_TRUE(h->readOnly) << "a GET that changes something?";
    }
    if (r.method == "DELETE") {
      EXPECT_TRUE(h->destructive);
    }
  }
}

TEST(Hints, WhatTheToolsDo) {
  struct Case {
    std::string_view noun, verb;
    bool readOnly, destructive, idempotent, openWorld;
  };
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
      {"batch", "create", false, false, false, true},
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
