/*
 * Tests the client-asking pieces: ReadCaps against capability objects of the right and wrong
 * shape, QuestionKey's stability under key order and its change under any differing field,
 * PendingAsks through a fake wire that records every sent message, LiveAsk's capability gate, and
 * StatelessAsk's two rounds. Each PendingAsks test starts the blocking Ask on another thread with
 * AskLater. It then waits through Wire::Sent until the request is on the wire, and from the test
 * thread delivers an answer, cancels, or lets the deadline pass.
 */
#include "mcp/ask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv::mcp {
namespace {

using Clock = std::chrono::steady_clock;
using Status = Answer::Status;

// The elicitation params every test asks with; the tests compare both the sent request's params
// and the recorded inputRequests against it.
const json kForm = {{"message", "Approve?"},
                    {"requestedSchema",
                     {{"type", "object"}, {"properties", {{"approve", {{"type", "boolean"}}}}}}}};

// The older revisions' side of the client: what the server sent, and the server's waits.
class Wire {
 public:
  // The Wire's inputEnded_ is the only ended context handed to PendingAsks, so cancelling
  // InputEnded() stands for the input closing; it is declared before asks_, so it is built before
  // PendingAsks keeps its address.
  Wire() : asks_([this](const json& m) { return Take(m); }, {&inputEnded_}) {}

  PendingAsks& Asks() { return asks_; }
  Context& InputEnded() { return inputEnded_; }

  // The n-th message sent (0-based), once it is out.
  json Sent(size_t n) {
    std::unique_lock lock(mu_);
    // Blocks until at least n+1 messages went out; Take's notify_all wakes it, so a test reads a
    // request's id only once Ask has sent it.
    cv_.wait(lock, [&] { return sent_.size() > n; });
    return sent_[n];
  }
  size_t Count() {
    std::lock_guard lock(mu_);
    return sent_.size();
  }

 private:
  // Always reports the message as sent, so Ask goes on to wait; the notify comes after the lock is
  // released.
  bool Take(const json& m) {
    {
      std::lock_guard lock(mu_);
      sent_.push_back(m);
    }
    cv_.notify_all();
    return true;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> sent_;
  Context inputEnded_;
  PendingAsks asks_;
};

// Ask blocks, so it runs on its own thread; asks and ctx are captured by reference and must
// outlive the future's get(). The default one-minute deadline is far longer than any test waits.
std::future<Answer> AskLater(PendingAsks& asks, const Context& ctx,
                             Clock::time_point deadline = Clock::now() + std::chrono::minutes(1)) {
  return std::async(std::launch::async,
                    [&asks, &ctx, deadline] { return asks.Ask(kElicit, kForm, ctx, deadline); });
}

TEST(ReadCaps, WhatTheClientDeclared) {
  struct Case {
    const char* name;
    json caps;
    bool elicitation, roots, listChanged;
  };
  // An entry counts only when it is an object, listChanged only when it is a boolean true, and
  // keys other than the two read, like sampling, are ignored.
  const Case cases[] = {
      {"nothing", json::object(), false, false, false},
      {"not an object", "elicitation", false, false, false},
      {"elicitation", {{"elicitation", json::object()}}, true, false, false},
      {"elicitation of the wrong shape", {{"elicitation", true}}, false, false, false},
      {"roots", {{"roots", json::object()}}, false, true, false},
      {"roots that change", {{"roots", {{"listChanged", true}}}}, false, true, true},
      {"listChanged not a boolean", {{"roots", {{"listChanged", "yes"}}}}, false, true, false},
      {"everything",
       {{"elicitation", {{"form", json::object()}}},
        {"roots", {{"listChanged", true}}},
        {"sampling", json::object()}},
       true,
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientCaps got = ReadCaps(c.caps);
    EXPECT_EQ(got.elicitation, c.elicitation);
    EXPECT_EQ(got.roots, c.roots);
    EXPECT_EQ(got.rootsListChanged, c.listChanged);
  }
}

TEST(QuestionKey, NamesExactlyWhatWasAsked) {
  const json asked = {
      {"tool", "shot_render"}, {"arguments", {{"shotIds", {"shot_1"}}}}, {"price", 12}};
  const std::string key = QuestionKey("approve", asked);
  EXPECT_EQ(key.rfind("approve-", 0), 0u);
  // The suffix is 64 characters, two hex digits for each of the 32 bytes of an HMAC-SHA256.
  EXPECT_EQ(key.size(), std::string("approve-").size() + 64);
  // The same question, however its object was built, gets the same key.
  json sameInOtherOrder = json::object();
  // Keys are inserted in the reverse order, yet the dump is sorted, so the text hashed is the
  // same.
  sameInOtherOrder["price"] = 12;
  sameInOtherOrder["arguments"] = {{"shotIds", {"shot_1"}}};
  sameInOtherOrder["tool"] = "shot_render";
  EXPECT_EQ(QuestionKey("approve", sameInOtherOrder), key);
  // Each differs from asked in one field only: the shot id, the price, or the tool.
  const json others[] = {
      {{"tool", "shot_render"}, {"arguments", {{"shotIds", {"shot_2"}}}}, {"price", 12}},
      {{"tool", "shot_render"}, {"arguments", {{"shotIds", {"shot_1"}}}}, {"price", 13}},
      {{"tool", "scene_render"}, {"arguments", {{"shotIds", {"shot_1"}}}}, {"price", 12}},
  };
  for (const auto& o : others) EXPECT_NE(QuestionKey("approve", o), key) << o.dump();
  // The kind is part of the MAC's input, so the same material asked as another kind gets another
  // key.
  EXPECT_NE(QuestionKey("roots", asked), key);
}

TEST(PendingAsks, AnswerReachesTheWaitingCall) {
  Wire w;
  Context ctx;
  auto got = AskLater(w.Asks(), ctx);
  const json req = w.Sent(0);
  EXPECT_EQ(req["jsonrpc"], "2.0");
  EXPECT_EQ(req["method"], kElicit);
  EXPECT_EQ(req["params"], kForm);
  ASSERT_TRUE(req["id"].is_string());
  EXPECT_EQ(req["id"].get<std::string>().rfind("zorv-", 0), 0u);

  // Answers to ids we never issued, or of another type, are dropped and wake nobody.
  const json accepted = {{"action", "accept"}, {"content", {{"approve", true}}}};
  // An id that was never issued misses the map.
  EXPECT_FALSE(w.Asks().Deliver("zorv-999", &accepted, nullptr));
  // A non-string id, here a number and then null, is refused before the map is looked at.
  EXPECT_FALSE(w.Asks().Deliver(1, &accepted, nullptr));
  EXPECT_FALSE(w.Asks().Deliver(nullptr, &accepted, nullptr));
  // The real question is untouched by the dropped answers.
  EXPECT_EQ(w.Asks().Waiting(), 1u);

  // Deliver takes the waiter out of the map and cancels its answered context, which wakes Ask's
  // poll.
  EXPECT_TRUE(w.Asks().Deliver(req["id"], &accepted, nullptr));
  const Answer a = got.get();
  EXPECT_EQ(a.status, Status::kAnswered);
  EXPECT_EQ(a.result, accepted);
  // A second answer to the same question finds nobody.
  EXPECT_FALSE(w.Asks().Deliver(req["id"], &accepted, nullptr));
  EXPECT_EQ(w.Asks().Waiting(), 0u);
  // Ask found its id already gone, so it returned the answer without sending
  // notifications/cancelled.
  EXPECT_EQ(w.Count(), 1u);  // nothing withdrawn
}

// Deliver gives kRefused whenever error is non-null or result is not an object; a failed case
// passes only the error pointer, and the others pass a result that is null, a string or an array.
TEST(PendingAsks, AnswersOfTheWrongShapeAreRefusals) {
  struct Case {
    const char* name;
    json result, error;
    bool failed;
  };
  const Case cases[] = {
      {"an error", nullptr, {{"code", -32601}, {"message", "Method not found"}}, true},
      {"an error of the wrong shape", nullptr, "no", true},
      {"a result that is no object", "accept", nullptr, false},
      {"a null result", nullptr, nullptr, false},
      {"a list", json::array({1, 2}), nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wire w;
    Context ctx;
    auto got = AskLater(w.Asks(), ctx);
    const json id = w.Sent(0)["id"];
    EXPECT_TRUE(
        w.Asks().Deliver(id, c.failed ? nullptr : &c.result, c.failed ? &c.error : nullptr));
    const Answer a = got.get();
    EXPECT_EQ(a.status, Status::kRefused);
    EXPECT_TRUE(a.result.is_null());
  }
}

// After the request is out, over() turns true in three ways: ctx cancelled, the ended context
// cancelled, or the 50 ms deadline passing. Each time Ask still finds its id, erases it and sends
// the withdrawal as the second message.
TEST(PendingAsks, NoAnswerEndsTheWaitAndWithdrawsTheQuestion) {
  struct Case {
    const char* name;
    std::function<void(Wire&, Context&)> end;  // what ends the wait, once the question is out
    bool deadline;                             // or the call's deadline, soon
  };
  const Case cases[] = {
      {"the call is cancelled", [](Wire&, Context& ctx) { ctx.Cancel(); }, false},
      {"the input ends", [](Wire& w, Context&) { w.InputEnded().Cancel(); }, false},
      {"the call reaches its limit", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wire w;
    Context ctx;
    const auto deadline =
        Clock::now() + (c.deadline ? std::chrono::milliseconds(50) : std::chrono::minutes(1));
    auto got = AskLater(w.Asks(), ctx, deadline);
    const json id = w.Sent(0)["id"];
    if (c.end) c.end(w, ctx);
    const Answer a = got.get();
    EXPECT_EQ(a.status, Status::kCancelled);
    const json withdrawn = w.Sent(1);
    EXPECT_EQ(withdrawn["method"], "notifications/cancelled");
    EXPECT_EQ(withdrawn["params"]["requestId"], id);
    // The withdrawal is a notification, so it carries no id and expects no reply.
    EXPECT_FALSE(withdrawn.contains("id"));
    // The answer that comes too late is dropped.
    const json late = {{"action", "accept"}};
    // The waiter is gone from the map, so a late answer wakes nobody.
    EXPECT_FALSE(w.Asks().Deliver(id, &late, nullptr));
    EXPECT_EQ(w.Asks().Waiting(), 0u);
  }
}

// over() is checked before send_, so with the input already ended nothing is sent; with sent
// false, no withdrawal follows either.
TEST(PendingAsks, NothingIsAskedOnceTheInputEnded) {
  Wire w;
  Context ctx;
  w.InputEnded().Cancel();
  EXPECT_EQ(w.Asks().Ask(kElicit, kForm, ctx, Clock::now() + std::chrono::minutes(1)).status,
            Status::kCancelled);
  EXPECT_EQ(w.Count(), 0u);
}

// Ids come from the counter, so they differ, and each maps to its own Waiter; answers delivered in
// reverse order still reach their own callers.
TEST(PendingAsks, ConcurrentQuestionsGetTheirOwnAnswers) {
  Wire w;
  Context ctx;
  auto first = AskLater(w.Asks(), ctx);
  const json firstID = w.Sent(0)["id"];
  auto second = AskLater(w.Asks(), ctx);
  const json secondID = w.Sent(1)["id"];
  EXPECT_NE(firstID, secondID);
  const json yes = {{"action", "accept"}, {"content", {{"approve", true}}}};
  const json no = {{"action", "decline"}};
  EXPECT_TRUE(w.Asks().Deliver(secondID, &no, nullptr));
  EXPECT_TRUE(w.Asks().Deliver(firstID, &yes, nullptr));
  EXPECT_EQ(first.get().result, yes);
  EXPECT_EQ(second.get().result, no);
}

// Allows is checked before PendingAsks, so a refused method never reaches the wire;
// sampling/createMessage is never allowed, whatever the client declared.
TEST(LiveAsk, AsksOnlyWhatTheClientDeclared) {
  Wire w;
  Context ctx;
  LiveAsk none(w.Asks(), ClientCaps{});
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  EXPECT_EQ(none.Ask("k", kElicit, kForm, ctx, deadline).status, Status::kUnsupported);
  EXPECT_EQ(none.Ask("k", kListRoots, json::object(), ctx, deadline).status, Status::kUnsupported);
  LiveAsk forms(w.Asks(), ClientCaps{.elicitation = true});
  EXPECT_EQ(forms.Ask("k", kListRoots, json::object(), ctx, deadline).status, Status::kUnsupported);
  EXPECT_EQ(forms.Ask("k", "sampling/createMessage", json::object(), ctx, deadline).status,
            Status::kUnsupported);
  EXPECT_EQ(w.Count(), 0u);
}

TEST(StatelessAsk, AsksForInputThenTakesOnlyTheAnswerUnderItsKey) {
  const json caps = {{"elicitation", json::object()}, {"roots", json::object()}};
  // The constructor reads capabilities only from this _meta key; the protocol version entry is not
  // looked at.
  const json meta = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                     {"io.modelcontextprotocol/clientCapabilities", caps}};
  // The two keys differ only in price.
  const std::string key = QuestionKey("approve", {{"price", 3}});
  const std::string otherKey = QuestionKey("approve", {{"price", 4}});
  const json yes = {{"action", "accept"}, {"content", {{"approve", true}}}};
  Context ctx;
  const auto deadline = Clock::now() + std::chrono::minutes(1);

  // First round: nothing answered yet, so the question is recorded.
  StatelessAsk first({{"_meta", meta}, {"name", "shot_render"}});
  EXPECT_TRUE(first.Caps().elicitation);
  EXPECT_FALSE(first.Asked());
  // Without inputResponses, responses_ stays an empty object, so the question is recorded in
  // requests_ and comes back pending.
  EXPECT_EQ(first.Ask(key, kElicit, kForm, ctx, deadline).status, Status::kPending);
  EXPECT_TRUE(first.Asked());
  const json want = {{"resultType", "input_required"},
                     {"inputRequests", {{key, {{"method", kElicit}, {"params", kForm}}}}}};
  // InputRequired lays requests_ over repeated_, which is empty here.
  EXPECT_EQ(first.InputRequired(), want);

  struct Case {
    const char* name;
    json responses;
    Status want;
  };
  // A made-up or other key matches nothing and leaves the call pending. The right key with a
  // non-object answer is refused and not recorded. An array of responses is ignored by the
  // constructor, as if none came.
  const Case cases[] = {
      {"the answer under its key", {{key, yes}}, Status::kAnswered},
      {"an answer to another question", {{otherKey, yes}}, Status::kPending},
      {"an answer under a made-up key", {{"approve-0000", yes}}, Status::kPending},
      {"an answer of the wrong shape", {{key, "accept"}}, Status::kRefused},
      {"responses that are no object", json::array({yes}), Status::kPending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatelessAsk again({{"_meta", meta}, {"inputResponses", c.responses}});
    const Answer a = again.Ask(key, kElicit, kForm, ctx, deadline);
    EXPECT_EQ(a.status, c.want);
    if (c.want == Status::kAnswered) {
      EXPECT_EQ(a.result, yes);
    }
    // Only a pending question is recorded, so Asked() is true exactly in those cases.
    EXPECT_EQ(again.Asked(), c.want == Status::kPending);
  }

  // A client that declared nothing is never asked, answers or not.
  StatelessAsk bare({{"_meta", {{"io.modelcontextprotocol/clientCapabilities", json::object()}}},
                     {"inputResponses", {{key, yes}}}});
  // Allows is checked before responses_, so even the answer under the right key is not used.
  EXPECT_EQ(bare.Ask(key, kElicit, kForm, ctx, deadline).status, Status::kUnsupported);
  EXPECT_FALSE(bare.Asked());
}

}  // namespace
}  // namespace zorv::mcp
