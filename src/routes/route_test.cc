/*
 * Checks the route table against the invariants the catalogue relies on. These cover its size and
 * a few fixed positions, unique commands and unique flags within each route, and non-empty help
 * and summaries. They also cover the split between LOCAL and service routes and the derived flag,
 * placement and lookup rules.
 */
#include "routes/route.h"

#include <gtest/gtest.h>

#include <set>

namespace zorv::routes {
namespace {

TEST(Routes, TableShape) {
  const auto& all = All();
  ASSERT_EQ(all.size(), 154u);
  EXPECT_EQ(all[0].Command(), "select");
  EXPECT_EQ(all[17].Command(), "asset upload");
  EXPECT_EQ(all[153].Command(), "help");
  // The select route has one parameter more than the two list routes, with "kind" first; 25 is
  // also the number of entries SelectFilters builds.
  EXPECT_EQ(all[0].params.size(), 26u);
  EXPECT_EQ(all[0].params[0].name, "kind");
  EXPECT_EQ(Lookup("scene", "list")->params.size(), 25u);
  EXPECT_EQ(Lookup("shot", "list")->params.size(), 25u);

  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& r : all) {
    SCOPED_TRACE(r.Command());
    EXPECT_TRUE(seen.insert({r.noun, r.verb}).second) << "duplicate command";
    std::set<std::string> flags;
    for (const auto& p : r.params) {
      // Uniqueness is checked on the derived flag, so it catches two names that kebab to the same
      // spelling, or a dotted flag that collides with a plain name.
      EXPECT_TRUE(flags.insert(p.Flag()).second) << "duplicate flag " << p.Flag();
      EXPECT_FALSE(p.help.empty()) << p.Flag() << " has no help";
    }
    EXPECT_FALSE(r.summary.empty());
    EXPECT_NE(r.family, Family::kNone);
    if (r.family == Family::kLocal) {
      EXPECT_TRUE(r.method.empty() && r.path.empty() && r.args.empty());
      EXPECT_NE(r.local, LocalCommand::kNone) << "a local command needs its handler";
    } else {
      EXPECT_EQ(r.path.substr(0, 4), "/v1/");
      EXPECT_EQ(r.local, LocalCommand::kNone);
    }
    if (r.family == Family::kDownload) {
      // ASSERT stops checking this route before back() could run on an empty list.
      ASSERT_FALSE(r.params.empty());
      EXPECT_EQ(r.params.back().Flag(), "--out");
      EXPECT_TRUE(r.params.back().required);
    }
  }
}

TEST(Routes, Lookups) {
  EXPECT_NE(Lookup("shot", "get"), nullptr);
  EXPECT_EQ(Lookup("Shot", "get"), nullptr);
  ASSERT_NE(Lookup("version", ""), nullptr);
  EXPECT_EQ(Lookup("version", "")->family, Family::kLocal);
  EXPECT_NE(Lookup("select", ""), nullptr);

  std::vector<std::string> verbs;
  for (const auto* r : VerbsFor("version")) verbs.push_back(r->Command());
  // The routes come in table order, with the verbless LOCAL "version" route after the three
  // service verbs.
  EXPECT_EQ(verbs, (std::vector<std::string>{"version list", "version restore", "version diff",
                                             "version"}));
  auto nouns = Nouns();
  ASSERT_EQ(nouns.size(), 45u);
  EXPECT_EQ(nouns[0], "select");
  EXPECT_EQ(nouns[4], "character");
  EXPECT_EQ(nouns.back(), "help");
}

TEST(Routes, FlagsAndWhere) {
  struct Case {
    std::string_view name, dotted, flag;
  };
  const std::vector<Case> cases = {
      {"onlyIfCurrentLocation", "", "--only-if-current-location"},
      {"timelineRangeMs", "", "--timeline-range-ms"},
      {"maxCredits", "budget.maxCredits", "--budget-max-credits"},
      {"URL", "", "--u-r-l"},
  };
  for (const auto& c : cases) {
    Param p;
    p.name = c.name;
    p.dotted = c.dotted;
    EXPECT_EQ(p.Flag(), c.flag);
  }

  Param empty{.name = "x"};
  EXPECT_EQ(empty.Where("POST"), ParamIn::kBody);
  EXPECT_EQ(empty.Where("GET"), ParamIn::kQuery);
  EXPECT_EQ(empty.Where("DELETE"), ParamIn::kQuery);
  Param body{.name = "x", .in = ParamIn::kBody};
  // The explicit kBody overrides the DELETE rule.
  EXPECT_EQ(body.Where("DELETE"), ParamIn::kBody);

  const auto* batch = Lookup("batch", "create");
  EXPECT_NE(batch->ByFlag("--budget-max-credits"), nullptr);
  // The dotted spelling replaces the name's spelling, so "--max-credits" finds nothing.
  EXPECT_EQ(batch->ByFlag("--max-credits"), nullptr);
}

}  // namespace
}  // namespace zorv::routes
