/*
 * Exercises change history through the API on the seeded movie: filtered listing, fetching one
 * change whole, a shot's versions, reverting changes, restoring and diffing versions, the
 * refusals, and undoing a batch. Each test sends requests through the fixture's Send and get, then
 * checks the fixture's state st_ directly in st_.changes, st_.movie and st_.batches. The
 * expectations show new change ids following the seeded one in order, so a test's first write
 * becomes change_01H8N5 and its next change_01H8N6.
 */
#include <gtest/gtest.h>

#include "sandbox/handlers/api_fixture.h"

namespace zorv::sandbox {
namespace {

// Change history through the API: the seeded movie holds one change (change_01H8N4, Dana Reyes
// stood Jane up in shot 1) and its two versions, ver_01H8N4 before and ver_01H8N5 after.
class HistoryApiTest : public ApiFixture {
 protected:
  // Turns a 1-based shot number into the seeded id at index n - 1; the revert summary below shows
  // Shot(1) is shot_01H8N4.
  static std::string Shot(int n) { return SeedId("shot", n - 1); }
  // Dereferences the shot without a null check, so the shot must exist when this reads Jane's
  // posture entry.
  json Posture(int n) const { return (*st_.movie.Shot(Shot(n)))["posture"]["char_jane"]; }
  // Seats Jane in shot n; as a test's first write it becomes change_01H8N5.
  Result<Out> Seat(int n) {
    return Send("PATCH", "/v1/shots/" + Shot(n) + "/posture",
                R"({"characterId":"char_jane","posture":"seated"})");
  }
  static std::vector<std::string> Ids(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["id"]);
    return out;
  }
};

// After these two writes the history holds the seeded change, change_01H8N5 seating Jane and
// change_01H8N6 moving scene_01H8N5, the last two made by "you".
TEST_F(HistoryApiTest, ListsChangesBriefAndGetsThemWhole) {
  ASSERT_TRUE(Seat(1));
  ASSERT_TRUE(Send("PATCH", "/v1/scenes/scene_01H8N5/location", R"({"location":"roof"})"));
  struct Case {
    std::string name;
    std::multimap<std::string, std::string> query;
    std::vector<std::string> ids;
  };
  // A since far in the future matches nothing, so that case expects an empty list.
  const Case cases[] = {
      {"all, oldest first", {}, {"change_01H8N4", "change_01H8N5", "change_01H8N6"}},
      {"by who made them", {{"actor", "you"}}, {"change_01H8N5", "change_01H8N6"}},
      {"by a member's name", {{"actor", "Dana Reyes"}}, {"change_01H8N4"}},
      {"by the kind of thing", {{"targetKind", "scene"}}, {"change_01H8N6"}},
      {"since a time to come", {{"since", "9999-01-01"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = get("/v1/changes", c.query);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(Ids(r->data["items"]), c.ids);
    // Listed changes are brief: before and after copies come only from fetching one change.
    for (const auto& item : r->data["items"]) {
      EXPECT_FALSE(item.contains("before") || item.contains("after")) << item.dump();
    }
  }
  auto whole = get("/v1/changes/change_01H8N5");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->summary, "Shot 1: Jane is now seated.");
  EXPECT_EQ(whole->data["targetKind"], "shot");
  EXPECT_EQ(whole->data["before"]["posture"]["char_jane"]["posture"], "standing");
  EXPECT_EQ(whole->data["after"]["posture"]["char_jane"]["posture"], "seated");
  EXPECT_FALSE(whole->data.contains("batchId"));
  // Each change left a version of its thing, listed without the copy.
  auto versions = get("/v1/versions", {{"entityId", Shot(1)}});
  ASSERT_TRUE(versions);
  // Shot 1 has the two seeded versions plus the one the seat change made, whose id is read from
  // the change rather than assumed.
  EXPECT_EQ(Ids(versions->data["items"]),
            (std::vector<std::string>{"ver_01H8N4", "ver_01H8N5", whole->data["versionId"]}));
  EXPECT_EQ(versions->data["items"][2]["source"], "change_01H8N5");
  EXPECT_FALSE(versions->data["items"][2].contains("snapshot"));
}

// A revert puts the copy back (re-inserting a deleted shot) and is a change of its own.
TEST_F(HistoryApiTest, RevertAndRestorePutCopiesBack) {
  ASSERT_TRUE(Seat(1));
  // The revert is recorded as a change of its own, so it is now last in st_.changes.
  auto reverted = Send("POST", "/v1/changes/change_01H8N5/revert");
  ASSERT_TRUE(reverted) << reverted.error().Message();
  EXPECT_EQ(Posture(1)["posture"], "standing");
  EXPECT_EQ(st_.changes.back().summary,
            "Undid change_01H8N5 ('Shot 1: Jane is now seated.'): shot_01H8N4 is back as it was "
            "before it.");
  // The undone change says so in the list, and the undo names the change it made.
  EXPECT_TRUE(st_.changes[st_.changes.size() - 2].reverted);
  // The reverted change is second to last because the revert appended one after it, and the
  // revert's answer links to that new change.
  ASSERT_TRUE(reverted->links);
  EXPECT_EQ((*reverted->links)["change"], "/v1/changes/" + st_.changes.back().id);
  // The revert's before copy is the state it undid, with Jane seated.
  EXPECT_EQ(st_.changes.back().before["posture"]["char_jane"]["posture"], "seated");

  // ver_01H8N4 is the shot before the seeded change; restoring it drops the posture member
  // altogether, as the shot had none then.
  auto restored = Send("POST", "/v1/versions/ver_01H8N4/restore");
  ASSERT_TRUE(restored);
  EXPECT_FALSE(st_.movie.Shot(Shot(1))->contains("posture"));
  auto diff =
      Send("POST", "/v1/versions/diff", R"({"fromVersion":"ver_01H8N4","toVersion":"ver_01H8N5"})");
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->data["changedFields"], json({"posture"}));

  // Deleting shot 3 and then reverting the deletion re-inserts it, bringing the shot count back to
  // 60.
  ASSERT_TRUE(Send("DELETE", "/v1/shots/" + Shot(3)));
  EXPECT_EQ(st_.movie.Shot(Shot(3)), nullptr);
  std::string deletion = st_.changes.back().id;
  ASSERT_TRUE(Send("POST", "/v1/changes/" + deletion + "/revert"));
  ASSERT_NE(st_.movie.Shot(Shot(3)), nullptr);
  EXPECT_EQ(st_.movie.shots.size(), 60u);
  EXPECT_TRUE(st_.changes.back().before.is_null());  // the shot didn't exist before
}

// Builds changes that can't be reverted, one that created a shot and one on the project, then
// locks shot 1 for the agent so its change and version are refused too.
TEST_F(HistoryApiTest, RevertRefusals) {
  ASSERT_TRUE(Send("DELETE", "/v1/shots/" + Shot(3)));
  ASSERT_TRUE(Send("POST", "/v1/changes/" + st_.changes.back().id + "/revert"));
  const std::string madeNew = st_.changes.back().id;
  ASSERT_TRUE(Send("POST", "/v1/projects/proj_01H8N4/brand-kit", R"({"palette":{"a":"#111"}})"));
  const std::string project = st_.changes.back().id;
  ASSERT_TRUE(Send("POST", "/v1/locks",
                   R"({"targets":[{"kind":"shot","id":"shot_01H8N4"}],"appliesToAgent":true})"));
  struct Case {
    std::string name, path, code;
  };
  const Case cases[] = {
      {"a change that made something", "/v1/changes/" + madeNew + "/revert", "not_supported"},
      {"a project's change", "/v1/changes/" + project + "/revert", "not_supported"},
      {"a locked shot", "/v1/changes/change_01H8N4/revert", "locked"},
      {"a locked shot's version", "/v1/versions/ver_01H8N4/restore", "locked"},
      {"an unknown change", "/v1/changes/change_01H8ZZ/revert", "not_found"},
      {"an unknown version", "/v1/versions/ver_01H8ZZ/restore", "not_found"},
  };
  size_t before = st_.changes.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Code(Send("POST", c.path)), c.code);
  }
  // No refusal may append a change, and shot 1 keeps the standing posture the seeded change left.
  EXPECT_EQ(st_.changes.size(), before);
  EXPECT_EQ(Posture(1)["posture"], "standing");
}

// A batch's revert puts back what its items changed, all or nothing.
TEST_F(HistoryApiTest, ABatchRevertIsAllOrNothing) {
  auto rendered = [&](int n) { return (*st_.movie.Shot(Shot(n)))["renderState"] == "rendered"; };
  ASSERT_FALSE(rendered(21) || rendered(22) || rendered(23));
  auto b = Send(
      "POST", "/v1/batches",
      json{{"operation", "shot.render"}, {"targetIds", {Shot(21), Shot(22), Shot(23)}}}.dump());
  ASSERT_TRUE(b) << b.error().Message();
  const std::string id = b->data["batchId"];
  // Moving the batch's last tick ten seconds back lets the next status read report it completed
  // without waiting.
  st_.batches.at(id).lastTick -= std::chrono::seconds(10);
  ASSERT_EQ(get("/v1/batches/" + id)->data["state"], "completed");
  ASSERT_TRUE(rendered(21) && rendered(22) && rendered(23));

  // The first item is locked: nothing is put back, not even the items after it.
  auto lock = Send(
      "POST", "/v1/locks",
      json{{"targets", {{{"kind", "shot"}, {"id", Shot(21)}}}}, {"appliesToAgent", true}}.dump());
  ASSERT_TRUE(lock);
  // The lock is on shot 21 only, yet the whole revert is refused and shots 22 and 23 stay
  // rendered.
  EXPECT_EQ(Code(Send("POST", "/v1/batches/" + id + "/revert")), "locked");
  EXPECT_TRUE(rendered(21) && rendered(22) && rendered(23));

  ASSERT_TRUE(Send("DELETE", "/v1/locks/" + lock->data["id"].get<std::string>()));
  auto undone = Send("POST", "/v1/batches/" + id + "/revert");
  ASSERT_TRUE(undone);
  // With the lock lifted, all three items are put back.
  EXPECT_EQ(undone->data["reverted"], 3);
  EXPECT_FALSE(rendered(21) || rendered(22) || rendered(23));
  // The newest change carries the batch's id and reads as reverted when fetched.
  const Change& last = st_.changes.back();
  EXPECT_EQ(last.batchId, id);
  EXPECT_EQ(get("/v1/changes/" + last.id)->data["reverted"], true);
  // A second revert finds nothing left to put back and reports 0.
  EXPECT_EQ(Send("POST", "/v1/batches/" + id + "/revert")->data["reverted"], 0);
}

}  // namespace
}  // namespace zorv::sandbox
