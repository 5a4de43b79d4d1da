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
  EXPECT_EQ(all[0].Params.size(), 26u);
  EXPECT_EQ(all[0].Params[0].Name, "kind");
  EXPECT_EQ(Lookup("scene", "list")->Params.size(), 25u);
  EXPECT_EQ(Lookup("shot", "list")->Params.size(), 25u);

  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& r : all) {
    SCOPED_TRACE(r.Command());
    EXPECT_TRUE(seen.insert({r.Noun, r.Verb}).second) << "duplicate command";
    std::set<std::string> flags;
    for (const auto& p : r.Params) {
      EXPECT_TRUE(flags.insert(p.Flag()).second) << "duplicate flag " << p.Flag();
      EXPECT_FALSE(p.Help.empty()) << p.Flag() << " has no help";
    }
    EXPECT_FALSE(r.Summary.empty());
    EXPECT_NE(r.Family, Family::None);
    if (r.Family == Family::Local) {
      EXPECT_TRUE(r.Method.empty() && r.Path.empty() && r.Args.empty());
      EXPECT_NE(r.Local, LocalCommand::None) << "a local command needs its handler";
    } else {
      EXPECT_EQ(r.Path.substr(0, 4), "/v1/");
      EXPECT_EQ(r.Local, LocalCommand::None);
    }
    if (r.Family == Family::Download) {
      ASSERT_FALSE(r.Params.empty());
      EXPECT_EQ(r.Params.back().Flag(), "--out");
      EXPECT_TRUE(r.Params.back().Required);
    }
  }
}

TEST(Routes, Lookups) {
  EXPECT_NE(Lookup("shot", "get"), nullptr);
  EXPECT_EQ(Lookup("Shot", "get"), nullptr);
  ASSERT_NE(Lookup("version", ""), nullptr);
  EXPECT_EQ(Lookup("version", "")->Family, Family::Local);
  EXPECT_NE(Lookup("select", ""), nullptr);

  std::vector<std::string> verbs;
  for (const auto* r : VerbsFor("version")) verbs.push_back(r->Command());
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
    p.Name = c.name;
    p.Dotted = c.dotted;
    EXPECT_EQ(p.Flag(), c.flag);
  }

  Param empty{.Name = "x"};
  EXPECT_EQ(empty.Where("POST"), ParamIn::Body);
  EXPECT_EQ(empty.Where("GET"), ParamIn::Query);
  EXPECT_EQ(empty.Where("DELETE"), ParamIn::Query);
  Param body{.Name = "x", .In = ParamIn::Body};
  EXPECT_EQ(body.Where("DELETE"), ParamIn::Body);

  const auto* batch = Lookup("batch", "create");
  EXPECT_NE(batch->ByFlag("--budget-max-credits"), nullptr);
  EXPECT_EQ(batch->ByFlag("--max-credits"), nullptr);
}

}  // namespace
}  // namespace zorv::routes
