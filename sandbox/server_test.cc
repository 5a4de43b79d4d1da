// The sandbox wired as main.cc wires it, started in-process on free loopback ports and driven
// over HTTP.
#include "sandbox/net/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "api/envelope.h"
#include "sandbox/handlers/api.h"
#include "sandbox/helpers.h"
#include "sandbox/net/tokens.h"

namespace zorv::sandbox {
namespace {

using json = nlohmann::json;
// Start copies this into Options.apiKey, and Call sends it as x-api-key unless the test passes its
// own headers.
constexpr const char* kKey = "test-key";

// status stays 0 when no HTTP reply came back. body is a discarded json value when the reply is
// not JSON. raw keeps the text for failure messages.
struct Reply {
  int status = 0;
  json body;
  std::string raw;
};

class SandboxTest : public ::testing::Test {
 protected:
  // Ports, key and quiet are forced whatever the caller passed, so tests choose only TTLs, credits
  // and batchStepMs. client_ reaches only the API port.
  void Start(Options o) {
    o.apiPort = 0;
    o.appPort = 0;
    o.apiKey = kKey;
    o.quiet = true;
    server_ = std::make_unique<Server>(o, api_);
    ASSERT_FALSE(server_->Start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->APIPort());
  }
  // Short batch steps keep batch tests fast. Tests that need other options Stop this server and
  // Start a new one, which begins from fresh state; for example the credit balance returns to the
  // configured value.
  void SetUp() override { Start({.batchStepMs = 20}); }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // The default headers carry the key, and passing {} sends a request with no credentials at all.
  // A GET drops the body. Every other method sends it as JSON.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             httplib::Headers headers = {{"x-api-key", kKey}}) {
    const char* type = "application/json";
    auto send = [&]() -> httplib::Result {
      if (method == "POST") return client_->Post(path, headers, body, type);
      if (method == "PUT") return client_->Put(path, headers, body, type);
      if (method == "PATCH") return client_->Patch(path, headers, body, type);
      if (method == "DELETE") return client_->Delete(path, headers, body, type);
      return client_->Get(path, headers);
    };
    httplib::Result r = send();
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    // With exceptions off, parse gives a discarded value instead of throwing, so a non-JSON reply
    // still yields status and raw.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

  // Sends a form-encoded POST with no key unless headers are given. raw is left empty.
  Reply Form(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    auto r = client_->Post(path, headers, body, "application/x-www-form-urlencoded");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

  // The error code of an error envelope, or "" when the error has no code.
  std::string Code(const Reply& r) { return r.body["error"].value("code", ""); }

  // Polls a batch until it reaches an end state; returns the states it passed through.
  std::vector<std::string> Watch(const std::string& id, json* last) {
    std::vector<std::string> seen;
    // At most 1000 polls 5 ms apart, which is roughly a five-second limit plus request time. A
    // state is recorded only when it differs from the last one, so many polls of "running" appear
    // once. A reply without a state reads as "?", which also ends the loop.
    for (int i = 0; i < 1000; ++i) {
      Reply r = Call("GET", "/v1/batches/" + id);
      *last = r.body;
      std::string state = r.body["data"].value("state", "?");
      if (seen.empty() || seen.back() != state) seen.push_back(state);
      if (state != "queued" && state != "running") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen;
  }

  Api api_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

// Shots 50 to 55 that are still unrendered number four. The selection id minted with them, passed
// to a plan-mode batch, reports the same four.
TEST_F(SandboxTest, SelectAnswersAnEnvelopeTheClientReads) {
  auto r = Call("POST", "/v1/selections", R"({"shotRange":"50-55","renderState":"unrendered"})");
  ASSERT_EQ(r.status, 200) << r.raw;
  auto env = api::DecodeEnvelope(r.raw);
  ASSERT_TRUE(env) << env.error().Message();
  EXPECT_EQ(env->summary, "4 shots match.");
  const json& data = *env->data;
  EXPECT_EQ(data["ids"], json({"shot_01H8PP", "shot_01H8PQ", "shot_01H8PR", "shot_01H8PS"}));
  EXPECT_EQ(data["total"], 4);
  // The selection it minted names the same shots for the commands that take one.
  auto batch = Call(
      "POST", "/v1/batches",
      json({{"operation", "shot.render"}, {"selectionId", data["selectionId"]}, {"mode", "plan"}})
          .dump());
  ASSERT_EQ(batch.status, 200) << batch.raw;
  EXPECT_EQ(batch.body["data"]["total"], 4);
}

TEST_F(SandboxTest, ListPagesWithACursor) {
  // Scene 1 holds 12 shots, so limit 5 gives pages of 5, 5 and 2. The variable named last is the
  // second page, and only the third page lacks a next cursor.
  auto first = Call("GET", "/v1/shots?sceneRange=1&limit=5");
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["data"]["total"], 12);
  EXPECT_EQ(first.body["data"]["items"].size(), 5u);
  std::string cursor = first.body["next"]["cursor"];
  auto last = Call("GET", "/v1/shots?sceneRange=1&limit=5&cursor=" + cursor);
  auto third = Call("GET", "/v1/shots?sceneRange=1&limit=5&cursor=" +
                               last.body["next"]["cursor"].get<std::string>());
  EXPECT_EQ(third.body["data"]["items"].size(), 2u);
  EXPECT_EQ(third.body["data"]["items"][1]["id"], "shot_01H8NF");
  EXPECT_FALSE(third.body.contains("next"));
}

// Each row names the status and error code one refusal must carry. Every error, whatever its kind,
// must also carry a requestId.
TEST_F(SandboxTest, RefusesWithTheRightCode) {
  struct Case {
    std::string name, method, path, body;
    int status;
    std::string code;
  };
  const Case cases[] = {
      {"unknown path", "GET", "/v1/nothing-here", "", 404, "not_found"},
      {"wrong method", "DELETE", "/v1/shots", "", 405, "method_not_allowed"},
      {"not an id", "GET", "/v1/shots/12", "", 400, "invalid_id_format"},
      {"unknown query", "GET", "/v1/shots?where=x", "", 400, "unknown_parameter"},
      {"unknown body member", "POST", "/v1/selections", R"({"sceneRang":"1"})", 400,
       "unknown_parameter"},
      {"local flag leaked", "POST", "/v1/exports/cut", R"({"confirm":true})", 400,
       "unknown_parameter"},
      {"idempotency key in the body", "POST", "/v1/batches",
       R"({"operation":"shot.render","idempotencyKey":"k"})", 400, "unknown_parameter"},
      {"missing required", "PATCH", "/v1/shots/shot_01H8N4/posture",
       R"({"characterId":"char_jane"})", 400, "missing_parameter"},
      {"wrong type", "POST", "/v1/selections", R"({"limit":"20"})", 400, "invalid_value"},
      {"not in the enum", "POST", "/v1/selections", R"({"kind":"Scene"})", 400, "invalid_value"},
      {"dotted member unknown", "POST", "/v1/batches",
       R"({"operation":"shot.render","budget":{"max":1}})", 400, "unknown_parameter"},
      {"body not an object", "POST", "/v1/selections", "[1]", 400, "invalid_body"},
      {"shot not found", "GET", "/v1/shots/shot_01H8ZZ", "", 404, "shot_not_found"},
      {"scene not found", "GET", "/v1/scenes/scene_01H8ZZ", "", 404, "scene_not_found"},
      {"project not found", "PATCH", "/v1/projects/proj_01H8ZZ", R"({"title":"x"})", 404,
       "project_not_found"},
      {"locked shot", "PATCH", "/v1/shots/shot_01H8NF/lens", R"({"focalMm":50})", 409, "locked"},
      {"range past the end", "POST", "/v1/selections", R"({"shotRange":"61-70"})", 400,
       "range_exceeds_project"},
      {"prompt kind in the path", "PATCH", "/v1/shots/shot_01H8N4/prompts/poem", R"({"text":"x"})",
       400, "invalid_value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(Code(r), c.code) << r.raw;
    EXPECT_TRUE(r.body["error"].contains("requestId"));
  }
}

// A missing key, a wrong key and an unknown bearer token are all refused with 401 before any route
// runs.
TEST_F(SandboxTest, CredentialsAreChecked) {
  auto none = Call("GET", "/v1/context", "", {});
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(Code(none), "credentials_rejected");
  auto wrong = Call("GET", "/v1/context", "", {{"x-api-key", "nope"}});
  EXPECT_EQ(wrong.status, 401);
  auto bearer = Call("GET", "/v1/context", "", {{"Authorization", "Bearer zat_made_up"}});
  EXPECT_EQ(bearer.status, 401);
  auto ok = Call("GET", "/v1/context");
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["data"]["project"]["title"], "The Long Night");
  EXPECT_EQ(ok.body["data"]["org"]["name"], "Sandbox Studio");
}

// The posture change is read back through a GET, so it must have been stored, not only echoed in
// the summary.
TEST_F(SandboxTest, ChangesStickAndLocksHold) {
  auto r = Call("PATCH", "/v1/shots/shot_01H8N4/posture",
                R"({"characterId":"char_jane","posture":"seated"})");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["summary"], "Shot 1: Jane is now seated.");
  auto got = Call("GET", "/v1/shots/shot_01H8N4");
  EXPECT_EQ(got.body["data"]["posture"]["char_jane"]["posture"], "seated");

  auto lock = Call("POST", "/v1/locks",
                   R"({"targets":[{"kind":"scene","id":"scene_01H8N4"}],"appliesToAgent":true})");
  ASSERT_EQ(lock.status, 200) << lock.raw;
  // shot_01H8N5 is refused because the lock is on its scene, not on the shot. Deleting the lock
  // below lifts the refusal.
  auto refused = Call("PATCH", "/v1/shots/shot_01H8N5/aspect", R"({"aspectRatio":"9:16"})");
  EXPECT_EQ(Code(refused), "locked");
  auto locked = Call("POST", "/v1/selections", R"({"lockState":"locked"})");
  EXPECT_EQ(locked.body["data"]["total"], 12);  // scene 1, whose shot 12 was locked already
  Call("DELETE", "/v1/locks/" + lock.body["data"]["id"].get<std::string>());
  auto allowed = Call("PATCH", "/v1/shots/shot_01H8N5/aspect", R"({"aspectRatio":"9:16"})");
  EXPECT_EQ(allowed.status, 200) << allowed.raw;
  // The count of four includes shot_01H8N5, whose aspect ratio was changed just above.
  auto vertical = Call("POST", "/v1/selections", R"({"aspectRatio":"9:16"})");
  EXPECT_EQ(vertical.body["data"]["total"], 4);
}

// DELETE /v1/tags reads its tags and targets from a body, which Call sends for DELETE.
TEST_F(SandboxTest, TagsTravelInADeleteBody) {
  ASSERT_EQ(
      Call("POST", "/v1/tags", R"({"tags":["for review"],"targetIds":["shot_01H8N5"]})").status,
      200);
  // Before the removal, two shots in 1 to 6 carry the tag. After it only shot_01H8N9 remains, so
  // removal touches only the listed targets.
  auto tagged = Call("POST", "/v1/selections", R"({"tags":["for review"],"shotRange":"1-6"})");
  EXPECT_EQ(tagged.body["data"]["ids"], json({"shot_01H8N5", "shot_01H8N9"}));
  auto removed =
      Call("DELETE", "/v1/tags", R"({"tags":["for review"],"targetIds":["shot_01H8N5"]})");
  ASSERT_EQ(removed.status, 200) << removed.raw;
  tagged = Call("POST", "/v1/selections", R"({"tags":["for review"],"shotRange":"1-6"})");
  EXPECT_EQ(tagged.body["data"]["ids"], json({"shot_01H8N9"}));
  // Leaving out tags makes the DELETE fail with missing_parameter.
  EXPECT_EQ(Code(Call("DELETE", "/v1/tags", R"({"targetIds":["shot_01H8N5"]})")),
            "missing_parameter");
}

TEST_F(SandboxTest, BatchesAdvanceAndCharge) {
  // Steps long enough that polling sees every state on a busy machine.
  server_->Stop();
  // The restart gives a new server with default credits of 12000, and 150 ms steps leave room to
  // see each state.
  Start({.batchStepMs = 150});
  auto created = Call("POST", "/v1/batches",
                      R"({"operation":"shot.render","selectionId":"sel_01H8N4",
                          "params":{"failCount":2}})");
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["batch"]["state"], "queued");
  // 300 for the 12 shots of sel_01H8N4 is 25 per shot, and the balance drops to 12000 - 300 =
  // 11700.
  EXPECT_EQ(created.body["credits"]["spent"], 300);
  EXPECT_EQ(created.body["credits"]["balanceAfter"], 11700);
  std::string id = created.body["batch"]["batchId"];
  EXPECT_EQ(created.body["next"]["poll"], "/v1/batches/" + id);

  json last;
  auto states = Watch(id, &last);
  // failCount 2 makes two of the 12 shots fail, so the batch ends as completed_with_failures with
  // 10 succeeded.
  EXPECT_EQ(states, (std::vector<std::string>{"queued", "running", "completed_with_failures"}));
  EXPECT_EQ(last["data"]["succeeded"], 10);
  EXPECT_EQ(last["data"]["failed"], 2);
  EXPECT_EQ(last["data"]["pending"], 0);
  EXPECT_FALSE(last.contains("next"));

  // Retrying only the two failed shots costs 2 × 25 = 50, and the same batch id runs again to
  // completed.
  auto retried = Call("POST", "/v1/batches/" + id + "/retry", R"({"only":"failed"})");
  ASSERT_EQ(retried.status, 200) << retried.raw;
  EXPECT_EQ(retried.body["credits"]["spent"], 50);
  states = Watch(id, &last);
  EXPECT_EQ(states.back(), "completed");
  EXPECT_EQ(last["data"]["succeeded"], 12);

  auto balance = Call("GET", "/v1/credits/balance");
  // Both charges stay spent: 12000 - 300 - 50 = 11650.
  EXPECT_EQ(balance.body["data"]["balance"], 12000 - 300 - 50);
  auto rendered = Call("POST", "/v1/selections", R"({"sceneRange":"1","renderState":"rendered"})");
  EXPECT_EQ(rendered.body["data"]["total"], 12);
}

// The first batch shows that a single high-quality 4k shot fits the default credits. The restart
// then discards it, which is why the later balance is exactly 100.
TEST_F(SandboxTest, BatchesRefuseToOverspend) {
  auto r = Call("POST", "/v1/batches",
                R"({"operation":"shot.render","targetIds":["shot_01H8N4"],
                    "params":{"quality":"high","resolution":"4k"}})");
  ASSERT_EQ(r.status, 200);
  server_->Stop();
  Start({.batchStepMs = 20, .credits = 100});
  auto refused =
      Call("POST", "/v1/batches", R"({"operation":"shot.render","selectionId":"sel_01H8N4"})");
  EXPECT_EQ(refused.status, 402);
  EXPECT_EQ(Code(refused), "insufficient_credits");
  // The selection costs 300 and only 100 are left, so shortBy is 300 - 100 = 200. A refused batch
  // charges nothing.
  EXPECT_EQ(refused.body["error"]["details"]["shortBy"], 200);
  EXPECT_EQ(refused.body["error"]["details"]["balance"], 100);
  EXPECT_EQ(Call("GET", "/v1/credits/balance").body["data"]["balance"], 100);
}

TEST_F(SandboxTest, PauseCancelAndIdempotencyKeys) {
  // Both create requests share the key k1.
  httplib::Headers h = {{"x-api-key", kKey}, {"Idempotency-Key", "k1"}};
  std::string body = R"({"operation":"firstFrame.generate","selectionId":"sel_01H8N4"})";
  auto first = Call("POST", "/v1/batches", body, h);
  auto again = Call("POST", "/v1/batches", body, h);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["batch"]["batchId"], first.body["batch"]["batchId"]);
  // The repeat returns the first batch and charges once: 48 for the 12 shots, which is 4 per shot.
  EXPECT_EQ(Call("GET", "/v1/credits/balance").body["data"]["balance"], 12000 - 48);
  auto other =
      Call("POST", "/v1/batches", R"({"operation":"shot.render","selectionId":"sel_01H8N4"})", h);
  // The same key with a different body is refused rather than answered with the first batch.
  EXPECT_EQ(Code(other), "idempotency_key_reuse");

  std::string id = first.body["batch"]["batchId"];
  auto paused = Call("POST", "/v1/batches/" + id + "/pause");
  ASSERT_EQ(paused.status, 200) << paused.raw;
  EXPECT_EQ(paused.body["data"]["state"], "paused");
  auto cancelled = Call("POST", "/v1/batches/" + id + "/cancel", R"({"reclaimCredits":true})");
  ASSERT_EQ(cancelled.status, 200) << cancelled.raw;
  EXPECT_EQ(cancelled.body["data"]["state"], "cancelled");
  int64_t pending = cancelled.body["data"]["pending"];
  // Reclaiming refunds 4 credits for each shot still pending when the batch was cancelled.
  EXPECT_EQ(cancelled.body["credits"]["refunded"], 4 * pending);
}

// The upload is declared with sizeBytes equal to the real byte count. The PUTs below then test
// against that declared size.
TEST_F(SandboxTest, UploadChecksSizeAndChecksum) {
  std::string bytes = "a still of the kitchen";
  auto asked = Call("POST", "/v1/assets/uploads",
                    json({{"filename", "ref.png"},
                          {"sizeBytes", bytes.size()},
                          {"contentType", "image/png"},
                          {"kind", "reference"}})
                        .dump());
  ASSERT_EQ(asked.status, 200) << asked.raw;
  std::string asset = asked.body["data"]["assetId"];
  std::string url = asked.body["data"]["uploadUrl"];
  // Links come back as absolute URLs on the API port. Stripping the prefix leaves a path that
  // client_ can request.
  std::string prefix = "http://127.0.0.1:" + std::to_string(server_->APIPort());
  ASSERT_EQ(url.rfind(prefix + "/links/upload/", 0), 0u) << url;
  std::string path = url.substr(prefix.size());

  // Finalizing before any bytes arrived is refused as upload_incomplete.
  EXPECT_EQ(Code(Call("POST", "/v1/assets/" + asset + "/finalize")), "upload_incomplete");
  // No credentials go with the bytes: the link is the permission.
  EXPECT_EQ(Call("PUT", path, "too short", {}).status, 400);
  // One byte too many is refused just as too few are, so the size must match exactly.
  EXPECT_EQ(Call("PUT", path, bytes + "!", {}).status, 400);
  EXPECT_EQ(Call("PUT", path, bytes, {}).status, 200);
  EXPECT_EQ(Call("PUT", path, bytes, {}).status, 403);  // a link carries one file

  // Finalize compares a SHA-256 hex of the bytes. A wrong digest is checksum_mismatch, while "ABC"
  // is rejected earlier as invalid_value.
  auto wrong = Call("POST", "/v1/assets/" + asset + "/finalize",
                    json({{"checksum", SHA256Hex("something else")}}).dump());
  EXPECT_EQ(Code(wrong), "checksum_mismatch");
  EXPECT_EQ(Code(Call("POST", "/v1/assets/" + asset + "/finalize", R"({"checksum":"ABC"})")),
            "invalid_value");
  auto done = Call("POST", "/v1/assets/" + asset + "/finalize",
                   json({{"checksum", SHA256Hex(bytes)}}).dump());
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["data"]["state"], "ready");
  EXPECT_EQ(done.body["data"]["sizeBytes"], bytes.size());

  // The download link serves the stored bytes unchanged, again without credentials.
  auto down = Call("POST", "/v1/assets/downloads", json({{"assetIds", {asset}}}).dump());
  ASSERT_EQ(down.status, 200) << down.raw;
  ASSERT_EQ(down.body["assets"].size(), 1u);
  EXPECT_EQ(down.body["assets"][0]["filename"], "ref.png");
  std::string link = down.body["assets"][0]["url"].get<std::string>().substr(prefix.size());
  auto fetched = client_->Get(link);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, bytes);
}

TEST_F(SandboxTest, LinksExpireAndKnobsBreakThem) {
  server_->Stop();
  // linkTTL of 1 second lets the same link be seen working and then expired within the test.
  Start({.linkTTL = 1, .batchStepMs = 20});
  auto down = Call("POST", "/v1/exports/prompts", R"({"shotIds":["shot_01H8N4"],"kind":"video"})");
  ASSERT_EQ(down.status, 200) << down.raw;
  std::string prefix = "http://127.0.0.1:" + std::to_string(server_->APIPort());
  std::string link = down.body["assets"][0]["url"].get<std::string>().substr(prefix.size());
  EXPECT_EQ(down.body["assets"][0]["filename"], "shot_01H8N4.video.txt");

  // The downloadStatus knob forces every download to answer 503 until it is set back to 0.
  ASSERT_EQ(Call("POST", "/sandbox/knobs", R"({"downloadStatus":503})").status, 200);
  EXPECT_EQ(client_->Get(link)->status, 503);
  ASSERT_EQ(Call("POST", "/sandbox/knobs", R"({"downloadStatus":0})").status, 200);
  auto ok = client_->Get(link);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->body.find("INT. KITCHEN"), std::string::npos);

  // Sleeping 1.1 s passes the one-second TTL. An expired link gives 410, while a link that never
  // existed gives 404.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(client_->Get(link)->status, 410);
  EXPECT_EQ(client_->Get("/links/download/00ff")->status, 404);
  // Knobs need the key just as /v1 routes do, and an unknown knob name is refused as
  // unknown_parameter.
  EXPECT_EQ(Call("POST", "/sandbox/knobs", R"({"downloadStatus":0})", {}).status, 401);
  EXPECT_EQ(Code(Call("POST", "/sandbox/knobs", R"({"noSuchKnob":1})")), "unknown_parameter");
}

TEST_F(SandboxTest, LargeFilesStreamAndCanBreakOff) {
  // largeFileBytes sets the size served for asset_big, here 3,000,000 bytes, and the whole file
  // arrives first.
  ASSERT_EQ(Call("POST", "/sandbox/knobs", R"({"largeFileBytes":3000000})").status, 200);
  auto down = Call("POST", "/v1/assets/downloads", R"({"assetIds":["asset_big"]})");
  ASSERT_EQ(down.status, 200) << down.raw;
  std::string prefix = "http://127.0.0.1:" + std::to_string(server_->APIPort());
  std::string link = down.body["assets"][0]["url"].get<std::string>().substr(prefix.size());
  auto whole = client_->Get(link);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 3000000u);

  // breakDownloadAfter makes the server stop after 1000 bytes. The receiver always returns true,
  // so the cut comes from the server, and exactly 1000 bytes arrive.
  ASSERT_EQ(Call("POST", "/sandbox/knobs", R"({"breakDownloadAfter":1000})").status, 200);
  size_t got = 0;
  auto broken = client_->Get(link, [&](const char*, size_t n) {
    got += n;
    return true;
  });
  EXPECT_FALSE(broken && broken->status == 200 && got == 3000000u);
  EXPECT_EQ(got, 1000u);
}

TEST_F(SandboxTest, RefreshTokensRotate) {
  // /sandbox/tokens mints an access and refresh pair directly, without the authorize page.
  auto issued = Call("POST", "/sandbox/tokens");
  ASSERT_EQ(issued.status, 200) << issued.raw;
  std::string access = issued.body["access_token"], refresh = issued.body["refresh_token"];
  EXPECT_EQ(Call("GET", "/v1/context", "", {{"Authorization", "Bearer " + access}}).status, 200);

  // A refresh returns a new access token, and the old refresh token is spent at once, as the first
  // refusal row shows.
  auto renewed = Form("/oauth/cli/token",
                      "grant_type=refresh_token&client_id=zorv-mcp&refresh_token=" + refresh);
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(renewed.body["account"], "Sandbox Studio");
  EXPECT_EQ(renewed.body["expires_in"], 3600);
  std::string next = renewed.body["access_token"];
  EXPECT_NE(next, access);
  EXPECT_EQ(Call("GET", "/v1/context", "", {{"Authorization", "Bearer " + next}}).status, 200);

  struct Case {
    std::string name, form, error;
  };
  // Every refusal is a 400 with an OAuth error name and a non-empty error_description.
  const Case cases[] = {
      {"spent refresh token",
       "grant_type=refresh_token&client_id=zorv-mcp&refresh_token=" + refresh, "invalid_grant"},
      {"unknown refresh token", "grant_type=refresh_token&client_id=zorv-mcp&refresh_token=x",
       "invalid_grant"},
      {"other client",
       "grant_type=refresh_token&client_id=other&refresh_token=" +
           renewed.body["refresh_token"].get<std::string>(),
       "invalid_client"},
      {"unknown grant", "grant_type=password&client_id=zorv-mcp", "unsupported_grant_type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Form("/oauth/cli/token", c.form);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["error"], c.error);
    EXPECT_FALSE(r.body.value("error_description", "").empty());
  }
}

TEST_F(SandboxTest, AccessTokensExpire) {
  server_->Stop();
  // tokenTTL of 1 second, so sleeping 1.1 s turns the same bearer token from 200 to 401.
  Start({.tokenTTL = 1, .batchStepMs = 20});
  std::string access = Call("POST", "/sandbox/tokens").body["access_token"];
  httplib::Headers bearer = {{"Authorization", "Bearer " + access}};
  EXPECT_EQ(Call("GET", "/v1/context", "", bearer).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Call("GET", "/v1/context", "", bearer).status, 401);
}

TEST_F(SandboxTest, AuthorizationCodesCheckTheVerifier) {
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::string redirect = "http://127.0.0.1:5555/callback";
  // /sandbox/codes mints a code for a challenge and redirect without the consent page. It needs
  // the key, as the 401 below shows.
  auto mint = [&] {
    return Form("/sandbox/codes",
                "code_challenge=" + ChallengeFor(verifier) + "&redirect_uri=" + redirect,
                {{"x-api-key", kKey}})
        .body["code"]
        .get<std::string>();
  };
  // The challenge of the verifier in RFC 7636's example.
  EXPECT_EQ(ChallengeFor(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(Form("/sandbox/codes", "code_challenge=x&redirect_uri=y").status, 401);

  auto grant = [&](const std::string& code, const std::string& v, const std::string& uri) {
    return Form("/oauth/cli/token", "grant_type=authorization_code&client_id=zorv-mcp&code=" +
                                        code + "&code_verifier=" + v + "&redirect_uri=" + uri);
  };
  std::string code = mint();
  auto ok = grant(code, verifier, redirect);
  ASSERT_EQ(ok.status, 200);
  EXPECT_FALSE(ok.body.value("access_token", "").empty());
  // A code is redeemed once. A verifier with one extra character or a redirect on another port
  // also gets invalid_grant, each with a freshly minted code.
  EXPECT_EQ(grant(code, verifier, redirect).body["error"], "invalid_grant");  // one use
  EXPECT_EQ(grant(mint(), verifier + "x", redirect).body["error"], "invalid_grant");
  EXPECT_EQ(grant(mint(), verifier, "http://127.0.0.1:5556/callback").body["error"],
            "invalid_grant");
}

TEST(ParseForm, DecodesFields) {
  // '+' and %20 both decode to a space. "c=" gives an empty value. "d" with no '=' is still a key.
  // The repeated a keeps its first value. The malformed escape %2x is left as it is.
  auto f = ParseForm("a=1&b=x%20y+z&c=&d&a=2&e=%2x");
  EXPECT_EQ(f["a"], "1");
  EXPECT_EQ(f["b"], "x y z");
  EXPECT_EQ(f["c"], "");
  EXPECT_TRUE(f.count("d"));
  EXPECT_EQ(f["e"], "%2x");
}

}  // namespace
}  // namespace zorv::sandbox
