/*
 * Runs Client::Do end to end against a local FaultServer, which records each request and answers
 * through the handler a case supplies, or against a closed port when nothing should listen.
 * Table-driven cases check what goes on the wire, how a reply becomes a Response, and which error
 * comes back for transport faults, unreadable bodies, service errors, size limits and
 * cancellation. Every case builds its own server and client, so no state passes between cases.
 */
#include "api/client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "../../tests/support/fault_server.h"
#include "shared/log/log.h"
#include "support/testutil.h"

namespace zorv::api {
namespace {

using faults::Conn;
using faults::FaultServer;
using faults::Received;
using std::chrono::milliseconds;

config::Config ConfigFor(const std::string& apiURL) {
  config::Config cfg;
  cfg.mode = "local";
  cfg.apiUrl = apiURL;
  cfg.userAgent = "zorv/0.1.0";
  return cfg;
}

class FakeProvider : public shared::auth::Provider {
 public:
  explicit FakeProvider(Result<shared::auth::HeaderMap> headers) : headers_(std::move(headers)) {}
  std::string Describe() const override { return "fake"; }
  Result<shared::auth::HeaderMap> Headers(const Context&) override { return headers_; }
  std::string Method() const override { return "fake"; }

 private:
  Result<shared::auth::HeaderMap> headers_;
};

std::shared_ptr<shared::auth::Provider> ProviderWith(shared::auth::HeaderMap h) {
  return std::make_shared<FakeProvider>(std::move(h));
}

const std::string kOK = faults::Reply(200, R"({"summary":"ok"})");

TEST(ClientTest, SendsWhatTheServiceExpects) {
  // In wantHeaders, nullopt requires the header to be absent; any other value must match exactly.
  struct Case {
    std::string name;
    std::string method;
    Query query;
    std::optional<json> body;
    std::string key;
    std::shared_ptr<shared::auth::Provider> provider;
    std::string wantTarget;
    std::string wantBody;
    std::vector<std::pair<std::string, std::optional<std::string>>> wantHeaders;
  };
  const Case cases[] = {
      {"plain GET",
       "GET",
       {},
       std::nullopt,
       "",
       ProviderWith({{"x-api-key", "k_123"}}),
       "/v1/scenes",
       "",
       {{"content-type", std::nullopt},
        {"idempotency-key", std::nullopt},
        {"x-api-key", "k_123"},
        {"authorization", std::nullopt}}},
      {"query sorted and encoded",
       "GET",
       {{"timeOfDay", {"night"}}, {"a", {"x y", "b&c"}}},
       std::nullopt,
       "",
       nullptr,
       "/v1/scenes?a=x+y&a=b%26c&timeOfDay=night",
       "",
       {{"x-api-key", std::nullopt}, {"authorization", std::nullopt}}},
      {"POST with body and idempotency key",
       "POST",
       {},
       json{{"b", 1}, {"a", "<tag>"}},
       "idem-1",
       ProviderWith({{"Authorization", "Bearer tok"}}),
       "/v1/scenes",
       R"({"a":"\u003ctag\u003e","b":1})",
       {{"content-type", "application/json"},
        {"idempotency-key", "idem-1"},
        {"authorization", "Bearer tok"}}},
      {"an empty body object is still sent",
       "DELETE",
       {},
       json::object(),
       "",
       nullptr,
       "/v1/scenes",
       "{}",
       {{"content-type", "application/json"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(FaultServer::Answer(kOK));
    const Client client = New(ConfigFor(server.URL()), c.provider);
    Context ctx;

    // A null body pointer means no body, which is why the GET cases must carry no content-type.
    auto resp = client.Do(ctx, c.method, "/v1/scenes", c.query, c.body ? &*c.body : nullptr, c.key);

    ASSERT_TRUE(resp) << resp.error().Message();
    const auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, c.method);
    EXPECT_EQ(got[0].target, c.wantTarget);
    EXPECT_EQ(got[0].body, c.wantBody);
    EXPECT_EQ(got[0].Header("accept"), "application/json");
    EXPECT_EQ(got[0].Header("user-agent"), "zorv/0.1.0");
    EXPECT_EQ(got[0].Header("x-request-id"), std::nullopt);
    for (const auto& [name, want] : c.wantHeaders) {
      EXPECT_EQ(got[0].Header(name), want) << name;
    }
  }
}

TEST(ClientTest, ProviderFailureSendsNothing) {
  FaultServer server(FaultServer::Answer(kOK));
  const Err refused = NewErr("no usable sign-in");
  const Client client =
      New(ConfigFor(server.URL()),
          std::make_shared<FakeProvider>(Result<shared::auth::HeaderMap>(refused)));
  Context ctx;

  auto resp = client.Do(ctx, "GET", "/v1/context", {}, nullptr, "");

  // The provider's error comes back itself, matched by node, and the server received nothing at
  // all.
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Node(), refused.Node());
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientTest, ReturnsTheReplyAsReceived) {
  const std::string body = R"({"summary":"3 scenes","data":[1,2,3],"credits":{"spent":2}})";
  FaultServer server(FaultServer::Answer(faults::Reply(201, body)));
  const Client client = New(ConfigFor(server.URL()), nullptr);
  Context ctx;

  auto resp = client.Do(ctx, "GET", "/v1/scenes", {}, nullptr, "");

  ASSERT_TRUE(resp) << resp.error().Message();
  // A 201 counts as success; the body is kept byte for byte beside the decoded envelope.
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, body);
  EXPECT_EQ(resp->envelope.summary, "3 scenes");
  ASSERT_TRUE(resp->envelope.credits);
  EXPECT_EQ(resp->envelope.credits->spent, 2);
}

TEST(ClientTest, FailuresSpeakToTheUser) {
  // Nothing listens on this port; cases without a handler connect to it.
  const int closed = faults::ClosedPort();
  struct Case {
    std::string name;
    FaultServer::Handler handler;  // empty: nothing listens
    std::string method;
    std::string wantText;  // "URL" stands for the API URL
    bool wantUnreachable;
  };
  // The unreadable text names the method and path but not the q=1 query the request carries.
  const std::string unreadable = "ZORV sent something we could not read (from GET /v1/things)";
  // The unreadable cases show that a successful body must be a JSON object of the envelope's
  // shape: no body, HTML, an array, or a credit count of 1.5 all fail. None of these counts as
  // kErrUnreachable, while the four transport faults do.
  const Case cases[] = {
      {"connection refused", nullptr, "GET", "could not reach ZORV at URL", true},
      {"no answer within the limit", [](Conn& c, const Received&) { c.Hold(); }, "GET",
       "could not reach ZORV at URL", true},
      {"closed before the status", [](Conn&, const Received&) {}, "GET",
       "could not reach ZORV at URL", true},
      {"reply cut off",
       [](Conn& c, const Received&) {
         // Declares 500 bytes of body but sends only the start of one.
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"summary\":");
       },
       "GET", "could not reach ZORV: the reply was cut off", true},
      {"204 without a body", FaultServer::Answer("HTTP/1.1 204 No Content\r\n\r\n"), "GET",
       unreadable, false},
      {"empty 200", FaultServer::Answer(faults::Reply(200, "")), "GET", unreadable, false},
      {"HTML 200", FaultServer::Answer(faults::Reply(200, "<html></html>")), "GET", unreadable,
       false},
      {"array 200", FaultServer::Answer(faults::Reply(200, "[1]")), "GET", unreadable, false},
      {"fractional credits",
       FaultServer::Answer(faults::Reply(200, R"({"credits":{"spent":1.5}})")), "GET", unreadable,
       false},
      {"invalid method", FaultServer::Answer(kOK), "GE T",
       "could not build the request: invalid method \"GE T\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FaultServer> server;
    std::string url = "http://127.0.0.1:" + std::to_string(closed);
    if (c.handler) {
      server.emplace(c.handler);
      url = server->URL();
    }
    Client client = New(ConfigFor(url), nullptr);
    // 400 ms rather than the 120 s default, so the case whose handler holds the connection fails
    // quickly as unreachable.
    client.limit = milliseconds(400);
    Context ctx;

    auto resp = client.Do(ctx, c.method, "/v1/things", {{"q", {"1"}}}, nullptr, "");

    ASSERT_FALSE(resp);
    std::string want = c.wantText;
    if (const auto at = want.find("URL"); at != std::string::npos) want.replace(at, 3, url);
    EXPECT_EQ(resp.error().Message(), want);
    EXPECT_EQ(Is(resp.error(), kErrUnreachable), c.wantUnreachable);
    // A timeout from the limit must not look like the caller cancelling.
    EXPECT_FALSE(Is(resp.error(), kErrCancelled));
  }
}

TEST(ClientTest, ServiceErrors) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string wantCode, wantMessage, wantRemedy, wantRequestID;
  };
  // The first case shows a complete error envelope kept untouched, empty remedy included. The rest
  // fall back to status-made errors: 401 and 403 share one text, 404 has its own, 409 and 422 get
  // the generic rejected text with the status, and 503 gets the server-side text. The 403 envelope
  // has no code and the 422 one an empty code, so both count as no envelope and their message and
  // requestId are dropped.
  const Case cases[] = {
      {"error envelope kept as it came", 402,
       R"({"error":{"code":"insufficient_credits","message":"Not enough.","remedy":"","requestId":"req_1","details":{"need":5}}})",
       "insufficient_credits", "Not enough.", "", "req_1"},
      {"401 HTML", 401, "<html>nope</html>", "credentials_rejected",
       "ZORV rejected the credentials (401/403).", "Run `zorv login` again, or check ZORV_API_KEY.",
       ""},
      {"403 envelope without a code", 403,
       R"({"error":{"message":"service words","requestId":"req_2"}})", "credentials_rejected",
       "ZORV rejected the credentials (401/403).", "Run `zorv login` again, or check ZORV_API_KEY.",
       ""},
      {"404 plain text", 404, "not found", "not_found", "ZORV doesn't have that.",
       "Check the id. `zorv select` turns a shot or scene number into an id.", ""},
      {"409 plain text", 409, "conflict", "internal", "ZORV rejected the request (409).",
       "Run the command again with --verbose to see what came back.", ""},
      {"422 with an empty code", 422, R"({"error":{"code":"","message":"x"}})", "internal",
       "ZORV rejected the request (422).",
       "Run the command again with --verbose to see what came back.", ""},
      {"503 HTML", 503, "<html>down</html>", "internal", "ZORV had a problem on their side.",
       "Try again. If it keeps happening, contact support with the request id.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(FaultServer::Answer(faults::Reply(c.status, c.body)));
    const Client client = New(ConfigFor(server.URL()), nullptr);
    Context ctx;

    auto resp = client.Do(ctx, "GET", "/v1/shots/shot_1", {}, nullptr, "");

    ASSERT_FALSE(resp);
    const auto* se = As<Error>(resp.error());
    ASSERT_NE(se, nullptr) << resp.error().Message();
    EXPECT_EQ(se->code, c.wantCode);
    EXPECT_EQ(se->message, c.wantMessage);
    EXPECT_EQ(resp.error().Message(), c.wantMessage);
    EXPECT_EQ(se->remedy, c.wantRemedy);
    EXPECT_EQ(se->requestId, c.wantRequestID);
    EXPECT_EQ(se->status, c.status);
    EXPECT_EQ(se->body, c.body);
    EXPECT_FALSE(Is(resp.error(), kErrUnreachable));
  }
}

TEST(ClientTest, DebugLinesShowTheExchange) {
  const std::string longSummary(5000, 's');
  const std::string body = R"({"summary":")" + longSummary + R"("})";
  // The surrounding spaces and newline show that the Response keeps the raw body while the log
  // line shows it trimmed.
  FaultServer server(FaultServer::Answer(faults::Reply(200, "  " + body + "\n")));
  const Client client = New(ConfigFor(server.URL()), nullptr);
  Context ctx;
  const json payload = {{"name", "Ana"}};
  // Debug logging is on only around the call and is set back to info once the capture is taken.
  shared::log::Configure("debug");
  shared::testing::StderrCapture capture;

  auto resp = client.Do(ctx, "POST", "/v1/characters", {{"x", {"1"}}}, &payload, "");

  const std::string log = capture.Take();
  shared::log::Configure("info");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, "  " + body + "\n");
  EXPECT_NE(log.find(" DEBUG POST " + server.URL() + "/v1/characters?x=1 {\"name\":\"Ana\"}\n"),
            std::string::npos)
      << log;
  // The reply line keeps the first 2000 bytes of the trimmed body and marks the cut with "…".
  EXPECT_NE(log.find(" DEBUG <- 200 " + body.substr(0, 2000) + "…\n"), std::string::npos) << log;
}

// A client kept within limits refuses a reply past them before parsing it: one longer than
// maxReplyBytes, one whose document would take more than maxDocumentBytes, one `take` finds
// no room for; a reply within all three reads as usual.
TEST(ClientTest, RepliesPastTheLimitsAreRefused) {
  // 2001 objects make a body of 22,021 bytes: past the 4096-byte reply limit, under 1 MiB, and
  // large enough that the test needs its parsed document to pass 64 KiB.
  std::string items;
  for (int i = 0; i < 2000; ++i) items += R"({"id":"s"},)";
  const std::string body = R"({"data":[)" + items + R"({"id":"s"}]})";
  FaultServer server(FaultServer::Answer(faults::Reply(200, body)));
  struct Case {
    std::string name;
    int64_t maxReplyBytes;
    size_t maxDocumentBytes;
    bool room;
    Err want;  // empty: read
  };
  const Case cases[] = {
      {"within", 1 << 20, 1 << 20, true, {}},
      {"a reply too long", 4096, 1 << 20, true, http::kErrReplyTooLarge},
      {"a document too large", 1 << 20, 64 << 10, true, kErrDocumentTooLarge},
      {"no room", 1 << 20, 1 << 20, false, kErrNoRoom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client = New(ConfigFor(server.URL()), nullptr);
    client.maxReplyBytes = c.maxReplyBytes;
    client.maxDocumentBytes = c.maxDocumentBytes;
    size_t taken = 0;
    client.take = [&](size_t n) {
      taken += n;
      return c.room;
    };
    Context ctx;
    auto resp = client.Do(ctx, "GET", "/v1/shots", {}, nullptr, "");
    if (!c.want) {
      ASSERT_TRUE(resp) << resp.error().Message();
      EXPECT_EQ(resp->body, body);
      // take is asked for exactly the body's bytes in total, however the pieces arrive.
      EXPECT_EQ(taken, body.size());
      continue;
    }
    ASSERT_FALSE(resp);
    EXPECT_TRUE(Is(resp.error(), c.want)) << resp.error().Message();
  }
}

TEST(ClientTest, InterruptReturnsTheContextError) {
  FaultServer server([](Conn& c, const Received&) { c.Hold(); });
  const Client client = New(ConfigFor(server.URL()), nullptr);
  Context ctx;
  // Cancels from another thread after 150 ms while the server holds the request open; the client's
  // 120 s limit is far off, so only the cancel can end Do.
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(150));
    ctx.Cancel();
  });

  auto resp = client.Do(ctx, "GET", "/v1/batches/b_1", {}, nullptr, "");

  canceller.join();
  ASSERT_FALSE(resp);
  // The result is the context's cancellation error itself, matched by node.
  EXPECT_EQ(resp.error().Node(), kErrCancelled.Node());
}

TEST(ClientTest, Truncate) {
  struct Case {
    std::string name, in;
    size_t n;
    std::string want;
  };
  // The cut counts bytes: é is two bytes in UTF-8, so keeping 3 bytes of "ééé" leaves one é and
  // the first byte of the second before "…".
  const Case cases[] = {
      {"shorter", "abc", 5, "abc"},
      {"exactly n", "abcde", 5, "abcde"},
      {"longer", "abcdef", 5, "abcde…"},
      {"cut inside a character", "ééé", 3, "é\xC3…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Truncate(c.in, c.n), c.want);
  }
}

}  // namespace
}  // namespace zorv::api
