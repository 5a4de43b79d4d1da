/*
 * Table-driven tests for range parsing, act labels and shot and scene matching over the movie from
 * SeedMovie, which has five scenes of twelve shots each, numbered 1 to 60. Each expected list can
 * be traced back to the seed rules in movie.cc. Most cases build views with ShotViews or
 * SceneViews and pass them, with a JSON object of filters, to MatchShots or MatchScenes. The shot
 * numbers are then read back through the returned positions. A last test pins the digits SeedId
 * produces.
 */
#include "sandbox/model/filter.h"

#include <gtest/gtest.h>

#include "sandbox/model/reply.h"

namespace zorv::sandbox {
namespace {

// Each case is checked against a highest number of 60, the seeded shot count, so "last:4" lets in
// 57 to 60 and leaves out 56 and 1.
TEST(ParseRange, NumbersInAndOut) {
  struct Case {
    std::string name, input;
    std::vector<int64_t> in, out;
  };
  const Case cases[] = {
      {"span", "50-55", {50, 52, 55}, {49, 56}},
      {"list", "12,19,41", {12, 19, 41}, {13, 20, 40}},
      {"last", "last:4", {57, 58, 60}, {56, 1}},
      {"open end", "60-", {60, 61}, {59}},
      {"single", "7", {7}, {6, 8}},
      {"word and spaces", "shots 3 - 4", {3, 4}, {2, 5}},
      {"mixed list", "1-2, 9", {1, 2, 9}, {3, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseRange(c.input, "shot");
    ASSERT_TRUE(r) << r.error().Message();
    for (int64_t n : c.in) EXPECT_TRUE(r->Has(n, 60)) << n;
    for (int64_t n : c.out) EXPECT_FALSE(r->Has(n, 60)) << n;
  }
}

TEST(ParseRange, RefusesWhatIsNotARange) {
  // Every input here must fail with a 400 invalid_value Fault: empty text, letters, a reversed
  // span, last:0, a bare last:, a three-part span, a span from zero, a leading dash and an empty
  // list item.
  for (const char* input : {"", "abc", "5-3", "last:0", "last:", "1-2-3", "0-4", "-5", "1,,2"}) {
    SCOPED_TRACE(input);
    auto r = ParseRange(input, "shot");
    ASSERT_FALSE(r);
    const Fault* f = As<Fault>(r.error());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->code, "invalid_value");
    EXPECT_EQ(f->status, 400);
  }
}

TEST(ActInRange, NumbersTakeInTheirLetteredParts) {
  struct Case {
    std::string act, range;
    bool want;
  };
  // Labels compare without regard to case. A bare number takes in its lettered parts, so 2A is in
  // 2, but a lettered range does not take in its number. An empty range holds nothing.
  const Case cases[] = {
      {"2", "2", true},   {"2A", "2", true},   {"2A", "2A", true},  {"2", "2A", false},
      {"1", "1-2", true}, {"2A", "1-2", true}, {"3", "1-2", false}, {"2a", "2A", true},
      {"1", "2,1", true}, {"1", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.act + " in " + c.range);
    EXPECT_EQ(ActInRange(c.act, c.range), c.want);
  }
}

// Shot numbers matched by a filter over the seeded movie.
std::vector<int64_t> Numbers(const json& in) {
  // The movie is built afresh on each call, and each matched position is mapped back to that
  // shot's number.
  Movie m = SeedMovie();
  auto views = ShotViews(m);
  auto hits = MatchShots(m, views, in);
  EXPECT_TRUE(hits) << hits.error().Message();
  std::vector<int64_t> out;
  if (!hits) return out;
  for (size_t i : hits->index) out.push_back(views[i]["number"].get<int64_t>());
  return out;
}

std::vector<int64_t> Span(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t n = from; n <= to; ++n) out.push_back(n);
  return out;
}

TEST(MatchShots, FiltersOverTheSeededMovie) {
  struct Case {
    std::string name;
    json in;
    std::vector<int64_t> want;
  };
  // Shots 51 to 54 are unrendered because 50 and 55 are multiples of 5 and so stale. The hero tag
  // goes on numbers ending in 1, so scene 1 loses 1 and 11. In scene 3, only in-scene places 3, 7
  // and 11 carry char_mara without char_kaito, giving 28, 32 and 36.
  const Case cases[] = {
      {"no filter", json::object(), Span(1, 60)},
      {"scene range and time of day", {{"sceneRange", "1-2"}, {"timeOfDay", "night"}}, Span(1, 12)},
      {"last four", {{"shotRange", "last:4"}}, Span(57, 60)},
      {"shot range and render state",
       {{"shotRange", "50-55"}, {"renderState", "unrendered"}},
       {51, 52, 53, 54}},
      {"act takes in 2A", {{"actRange", "2"}}, Span(25, 60)},
      {"lettered act alone", {{"actRange", "2A"}}, Span(49, 60)},
      {"aspect ratio", {{"aspectRatio", "9:16"}}, {58, 59, 60}},
      {"tags", {{"tags", {"vfx"}}}, {25, 26, 27}},
      {"exclude tags",
       {{"sceneRange", "1"}, {"excludeTags", {"hero"}}},
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
      {"cast in and out",
       {{"sceneRange", "3"}, {"castIncludes", {"char_mara"}}, {"castExcludes", {"char_kaito"}}},
       {28, 32, 36}},
      {"sequence", {{"sequence", "the chase"}, {"interiorExterior", "exterior"}}, Span(25, 48)},
      {"beat", {{"beat", "the note"}}, {59, 60}},
      {"set inherited from the scene",
       {{"setId", "set_01H8N4"}, {"shotRange", "1-2,49-50"}},
       {1, 2, 49, 50}},
      {"timeline start", {{"timelineRangeMs", {"0", "1"}}}, {1}},
      {"empty list is no filter", {{"tags", nullptr}, {"shotRange", "2"}}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Numbers(c.in), c.want);
  }
}

TEST(MatchShots, RefusesRangesPastTheEnd) {
  Movie m = SeedMovie();
  auto views = ShotViews(m);
  struct Case {
    std::string name;
    json in;
    std::string code;
  };
  // A range that starts past the end (shot 70 of 60, scene 6 of 5) is refused, while the next test
  // shows that one starting inside is only clipped.
  const Case cases[] = {
      {"shot range", {{"shotRange", "70-"}}, "range_exceeds_project"},
      {"scene range", {{"sceneRange", "6-9"}}, "range_exceeds_project"},
      {"bad range", {{"shotRange", "x"}}, "invalid_value"},
      {"unknown sequence", {{"sequence", "the heist"}}, "not_found"},
      {"timeline needs two numbers", {{"timelineRangeMs", {"5"}}}, "invalid_value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = MatchShots(m, views, c.in);
    ASSERT_FALSE(r);
    ASSERT_NE(As<Fault>(r.error()), nullptr);
    EXPECT_EQ(As<Fault>(r.error())->code, c.code);
  }
}

TEST(MatchShots, NotesRangesThatRunPastTheEnd) {
  Movie m = SeedMovie();
  auto views = ShotViews(m);
  // 58-65 starts inside the 60 shots, so it matches 58 to 60 and names shotRange in clipped
  // instead of failing.
  auto r = MatchShots(m, views, {{"shotRange", "58-65"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index.size(), 3u);
  EXPECT_EQ(r->clipped, std::vector<std::string>{"shotRange"});
}

TEST(MatchScenes, ShotFiltersPickTheScenesHoldingThem) {
  Movie m = SeedMovie();
  auto shots = ShotViews(m);
  auto scenes = SceneViews(m);
  // Shots 58 to 60 are the only 9:16 ones and all sit in scene 5. Night picks scenes 1 and 3, at
  // positions 0 and 2.
  auto r = MatchScenes(m, scenes, shots, {{"aspectRatio", "9:16"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->index.size(), 1u);
  EXPECT_EQ(scenes[r->index[0]]["number"], 5);
  auto night = MatchScenes(m, scenes, shots, {{"timeOfDay", "night"}});
  ASSERT_TRUE(night);
  EXPECT_EQ(night->index, (std::vector<size_t>{0, 2}));
}

TEST(SeedId, CountsUpInCrockfordDigits) {
  // The base 676 is N4 in these digits. Adding 28 carries into P0, and adding 1024 needs a third
  // digit, 1N4.
  EXPECT_EQ(SeedId("shot", 0), "shot_01H8N4");
  EXPECT_EQ(SeedId("shot", 1), "shot_01H8N5");
  EXPECT_EQ(SeedId("shot", 6), "shot_01H8NA");
  EXPECT_EQ(SeedId("shot", 11), "shot_01H8NF");
  EXPECT_EQ(SeedId("shot", 28), "shot_01H8P0");
  EXPECT_EQ(SeedId("x", 1024), "x_01H81N4");
}

}  // namespace
}  // namespace zorv::sandbox
