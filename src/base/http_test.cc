/*
 * Exercises the HTTP client declared in base/http.h against a local FaultServer whose handlers
 * answer, hold, trickle or close each connection as a case needs. The tests cover what goes on the
 * wire, streamed request bodies and reply sinks, how failures are classed by when they happen,
 * time limits, connection reuse, cancellation, redirects and their policy, request validation, and
 * callbacks that fail or throw. Get, SourceOf, Rewindable, KeepAlive and Redirecting build the
 * requests, bodies and handlers the tests share. Each test or case makes its own Context, and most
 * make their own server, so no state carries from one to the next.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "../../tests/support/fault_server.h"

namespace zorv::http {
namespace {

using faults::Conn;
using faults::FaultServer;
using faults::Received;
using std::chrono::milliseconds;

// A GET with a 3-second limit instead of the default 120 seconds, so a request that hangs fails
// the test quickly; tests that probe time limits set their own.
Request Get(std::string url) {
  return Request{.url = std::move(url), .timeout = milliseconds(3000)};
}

// A source that hands out `data` in pieces of at most `piece` bytes.
Source SourceOf(std::shared_ptr<std::string> data, size_t piece) {
  // The position lives in a shared_ptr so every copy of the returned std::function reads from the
  // same place. Each call copies min(n, piece, remaining) bytes: 100000 bytes in pieces of 777
  // come as 128 full pieces and a last one of 544. Once everything is handed out, remaining is 0
  // and the call returns 0, the end marker Source requires.
  auto pos = std::make_shared<size_t>(0);
  return [data, pos, piece](char* buf, size_t n) -> Result<size_t> {
    // Cannot wrap below zero: *pos only grows by k, and k is never more than what remains.
    const size_t k = std::min({n, piece, data->size() - *pos});
    std::copy_n(data->data() + *pos, k, buf);
    *pos += k;
    return k;
  };
}

// A streamed body of `data` in pieces of at most `piece` bytes that can start over; `rewinds`
// counts how often it did.
StreamBody Rewindable(std::shared_ptr<std::string> data, size_t piece,
                      std::shared_ptr<int> rewinds) {
  // Same reading scheme as SourceOf, but rewind shares `pos` with read, so resetting it makes the
  // next read start again from byte 0.
  auto pos = std::make_shared<size_t>(0);
  return StreamBody{.read = [data, pos, piece](char* buf, size_t n) -> Result<size_t> {
                      const size_t k = std::min({n, piece, data->size() - *pos});
                      std::copy_n(data->data() + *pos, k, buf);
                      *pos += k;
                      return k;
                    },
                    .length = static_cast<int64_t>(data->size()),
                    .rewind = [pos, rewinds]() -> Err {
                      *pos = 0;
                      // Counts each start-over, so tests can check exactly how many redirect hops
                      // read the body again.
                      ++*rewinds;
                      return {};
                    }};
}

// A POST with a path, a query, custom headers and a body held in memory reaches the server
// unchanged. Reply headers are found in any letter case, and a missing one reads as "".
TEST(HttpTest, SendsTheRequestAndReadsTheReply) {
  FaultServer server(FaultServer::Answer(faults::Reply(200, "hello", "X-Thing: yes\r\n")));
  Context ctx;
  Request req = Get(server.URL() + "/a/b?x=1");
  req.method = "POST";
  req.headers = {{"x-custom", "v"}, {"x-empty", ""}};
  req.body = std::string("payload");

  auto reply = Do(ctx, req);

  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "hello");
  // The reply sent "X-Thing"; the lookup still finds it under "x-THING".
  EXPECT_EQ(reply->Header("x-THING"), "yes");
  EXPECT_EQ(reply->Header("missing"), "");
  const auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/a/b?x=1");
  EXPECT_EQ(got[0].Header("x-custom"), "v");
  // Received::Header yields an optional, so comparing with "" checks that the header arrived with
  // an empty value, not that it is absent.
  EXPECT_EQ(got[0].Header("x-empty"), "");
  EXPECT_EQ(got[0].body, "payload");
  // Nothing the caller did not ask for: no form type, no waiting for "100 Continue".
  EXPECT_FALSE(got[0].Header("content-type"));
  EXPECT_FALSE(got[0].Header("expect"));
}

// GET and DELETE without a body send no Content-Length; PUT and POST without one send "0". In
// every case the server reads an empty body.
TEST(HttpTest, MethodsWithoutBody) {
  struct Case {
    std::string method;
    std::optional<std::string> wantLength;
  };
  const Case cases[] = {
      {"GET", std::nullopt},
      {"DELETE", std::nullopt},
      {"PUT", "0"},
      {"POST", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    FaultServer server(FaultServer::Answer(faults::Reply(200, "{}")));
    Context ctx;
    Request req = Get(server.URL() + "/x");
    req.method = c.method;
    auto reply = Do(ctx, req);
    ASSERT_TRUE(reply) << reply.error().Message();
    const auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, c.method);
    EXPECT_EQ(got[0].Header("content-length"), c.wantLength);
    EXPECT_EQ(got[0].body, "");
  }
}

// A 100000-byte body read in pieces of 777 arrives whole. Its Content-Length comes from
// StreamBody::length, and the caller's Content-Type is sent as given.
TEST(HttpTest, StreamsARequestBody) {
  FaultServer server(FaultServer::Answer(faults::Reply(200, "")));
  auto data = std::make_shared<std::string>();
  // Cycling through 'a' to 'z' means a piece that is lost, repeated or out of order changes the
  // body compared at the end.
  for (int i = 0; i < 100000; ++i) data->push_back(static_cast<char>('a' + i % 26));
  Context ctx;
  Request req = Get(server.URL() + "/upload");
  req.method = "PUT";
  req.headers = {{"Content-Type", "image/png"}};
  req.body = StreamBody{.read = SourceOf(data, 777), .length = 100000};

  auto reply = Do(ctx, req);

  ASSERT_TRUE(reply) << reply.error().Message();
  const auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "PUT");
  EXPECT_EQ(got[0].Header("content-length"), "100000");
  EXPECT_EQ(got[0].Header("content-type"), "image/png");
  EXPECT_EQ(got[0].body, *data);
}

// A source that fails returns its own error. One that stops early fails with a message giving how
// many of the declared bytes came. Neither is classed as kErrNoResponse.
TEST(HttpTest, BrokenSourceStopsTheRequest) {
  const Err diskGone = NewErr("disk gone");
  struct Case {
    std::string name;
    Source read;
    std::string wantText;
  };
  const Case cases[] = {
      {"the source fails",
       [&, calls = 0](char*, size_t n) mutable -> Result<size_t> {
         // The first call claims to fill the whole buffer without writing to it, and the second
         // returns diskGone; `calls` is the lambda's own mutable counter.
         return ++calls == 1 ? Result<size_t>(n) : Result<size_t>(diskGone);
       },
       "disk gone"},
      {"the source ends early", [](char*, size_t) -> Result<size_t> { return size_t{0}; },
       "the request body ended after 0 of 4194304 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(FaultServer::Answer(faults::Reply(200, "")));
    Context ctx;
    Request req = Get(server.URL() + "/upload");
    req.method = "PUT";
    // Longer than one read of the transfer, so the source is asked more than once.
    req.body = StreamBody{.read = c.read, .length = 4 << 20};
    auto reply = Do(ctx, req);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().Message(), c.wantText);
    EXPECT_FALSE(Is(reply.error(), kErrNoResponse));
  }
}

// onStatus runs before the first write, the whole 50000-byte body reaches the sink, and
// Reply::body stays empty.
TEST(HttpTest, SinkHearsTheStatusBeforeTheBody) {
  FaultServer server(FaultServer::Answer(faults::Reply(200, std::string(50000, 'z'))));
  Context ctx;
  int status = 0;
  std::string body;
  bool bodyBeforeStatus = false;
  Sink sink{.onStatus =
                [&](int s) {
                  status = s;
                  return true;
                },
            .write =
                [&](std::string_view chunk) {
                  // `status` is still 0 here only if write ran before onStatus had recorded the
                  // status.
                  if (status == 0) bodyBeforeStatus = true;
                  body.append(chunk);
                  return Err();
                }};

  auto reply = Do(ctx, Get(server.URL() + "/file"), sink);

  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(bodyBeforeStatus);
  EXPECT_EQ(body, std::string(50000, 'z'));
  EXPECT_EQ(reply->body, "");
}

// onStatus returns s < 400, which is false for 404, so the body is dropped unread. Do still
// succeeds and reports the status.
TEST(HttpTest, SinkCanRefuseTheBody) {
  FaultServer server(FaultServer::Answer(faults::Reply(404, "<html>gone</html>")));
  Context ctx;
  bool wrote = false;
  Sink sink{.onStatus = [](int s) { return s < 400; },
            .write =
                [&](std::string_view) {
                  wrote = true;
                  return Err();
                }};

  auto reply = Do(ctx, Get(server.URL() + "/file"), sink);

  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->status, 404);
  EXPECT_FALSE(wrote);
}

// Comparing Node() checks that the sink's error comes back as the very same node, not wrapped in
// another error.
TEST(HttpTest, SinkErrorIsReturnedUnchanged) {
  FaultServer server(FaultServer::Answer(faults::Reply(200, std::string(50000, 'z'))));
  Context ctx;
  const Err full = NewErr("no space left on device");
  Sink sink{.write = [&](std::string_view) { return full; }};

  auto reply = Do(ctx, Get(server.URL() + "/file"), sink);

  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Node(), full.Node());
}

// A failure before the whole status line and head have arrived is kErrNoResponse; one after is
// kErrBodyBroke, carried by a BrokenBody holding the status. The message always contains the URL,
// and none of these is taken for a cancellation.
TEST(HttpTest, FailuresAreSplitByWhenTheyHappen) {
  // The head declares 100 bytes but only 10 follow, which leaves the body short.
  const std::string headOf100 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
  struct Case {
    std::string name;
    FaultServer::Handler handler;  // empty: nothing listens
    Err want;
  };
  const Case cases[] = {
      {"connection refused", nullptr, kErrNoResponse},
      {"closed before the status", [](Conn&, const Received&) {}, kErrNoResponse},
      {"closed inside the head",
       [](Conn& c, const Received&) { c.Send("HTTP/1.1 200 OK\r\nContent-Le"); }, kErrNoResponse},
      {"no answer within the limit", [](Conn& c, const Received&) { c.Hold(); }, kErrNoResponse},
      {"body cut off", [&](Conn& c, const Received&) { c.Send(headOf100); }, kErrBodyBroke},
      {"body stalls past the limit",
       [&](Conn& c, const Received&) {
         c.Send(headOf100);
         c.Hold();
       },
       kErrBodyBroke},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FaultServer> server;
    // By default the URL points at ClosedPort, where nothing listens; a case with a handler
    // replaces it with the URL of its own server.
    std::string url = "http://127.0.0.1:" + std::to_string(faults::ClosedPort()) + "/x";
    if (c.handler) {
      server.emplace(c.handler);
      url = server->URL() + "/x";
    }
    Context ctx;
    Request req = Get(url);
    // 400 ms keeps the two cases that wait on a silent server short.
    req.timeout = milliseconds(400);

    auto reply = Do(ctx, req);

    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), c.want)) << reply.error().Message();
    EXPECT_FALSE(Is(reply.error(), kErrCancelled));
    // The transport's own words stay, for whoever reads the debug log.
    EXPECT_NE(reply.error().Message().find(url), std::string::npos) << reply.error().Message();
    // Comparing nodes picks out the kErrBodyBroke cases, whose error must carry the 200 the head
    // announced.
    if (c.want.Node() == kErrBodyBroke.Node()) {
      const auto* broken = As<BrokenBody>(reply.error());
      ASSERT_NE(broken, nullptr);
      EXPECT_EQ(broken->status, 200);
    }
  }
}

// The transport's time limit, when set, replaces the request's own: a reply that never comes
// fails within it, however long the request would have waited.
TEST(HttpTest, TransportTimeLimitReplacesTheRequests) {
  // The handler never answers. With Options::timeLimit at 300 ms, the request's 10-minute limit is
  // ignored; the one-minute bound only shows the request did not wait out its own limit.
  FaultServer server([](Conn& c, const Received&) { c.Hold(); });
  Context ctx;
  Request req = Get(server.URL() + "/x");
  req.timeout = std::chrono::minutes(10);
  const auto start = std::chrono::steady_clock::now();

  auto reply = Do(ctx, req, Options{.timeLimit = milliseconds(300)});

  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), kErrNoResponse)) << reply.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

// A stall limit ends a body that stops arriving long before the request's own time limit.
TEST(HttpTest, StallLimitEndsABodyThatStopsArriving) {
  // The server sends 10 of 100 declared bytes and then holds the connection. A 1-second stall
  // limit, with the default floor of 1 byte, ends the request long before its 10 minutes. It fails
  // as kErrBodyBroke because the status had already arrived.
  FaultServer server([](Conn& c, const Received&) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    c.Hold();
  });
  Context ctx;
  Request req = Get(server.URL() + "/x");
  req.timeout = std::chrono::minutes(10);
  const auto start = std::chrono::steady_clock::now();

  auto reply = Do(ctx, req, Options{.stallLimit = std::chrono::seconds(1)});

  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), kErrBodyBroke)) << reply.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

// The floor is bytes per window, so a link that trickles a byte at a time fails it as surely as
// one that goes quiet; a deadline ends a request that keeps above the floor. Either way the
// failure says it ran out of time.
TEST(HttpTest, FloorAndDeadlineEndATrickle) {
  // Sends the head, then one piece every 100 ms until a send fails. The first connection gets 2
  // bytes a piece, about 20 bytes a second, under the 1024-byte floor. The second gets 2048, about
  // 20 KiB a second, over the floor, so only its 1.5 s deadline ends it. This relies on the cases
  // running in order, one connection each.
  FaultServer server([](Conn& c, const Received&) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
    // 2 KiB every 100 ms for the deadline; the floor's case gets 2 bytes each time.
    const size_t piece = c.Number() == 1 ? 2 : 2048;
    while (c.Send(std::string(piece, 'x'))) c.Hold(milliseconds(100));
  });
  struct Case {
    std::string name;
    std::optional<milliseconds> deadline;  // from the start of the request
  };
  const Case cases[] = {{"a trickle under 1 KiB a second", std::nullopt},
                        {"a deadline", milliseconds(1500)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    Options opts{.stallLimit = std::chrono::seconds(1), .stallBytes = 1024};
    // The deadline is taken from just before Do, so the second case gets about 1.5 seconds in all.
    if (c.deadline) opts.deadline = std::chrono::steady_clock::now() + *c.deadline;
    Request req = Get(server.URL() + "/x");
    req.timeout = std::chrono::minutes(10);
    auto reply = Do(ctx, req, opts);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), kErrBodyBroke)) << reply.error().Message();
    // Both causes carry kErrTimedOut beside kErrBodyBroke, since the status had arrived each time.
    EXPECT_TRUE(Is(reply.error(), kErrTimedOut)) << reply.error().Message();
  }
  // A deadline already gone sends nothing.
  Context ctx;
  // A deadline already in the past fails with kErrTimedOut. The server still counts only the two
  // earlier requests, so this one was never sent.
  auto reply = Do(ctx, Get(server.URL() + "/x"),
                  Options{.deadline = std::chrono::steady_clock::now() - milliseconds(1)});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), kErrTimedOut)) << reply.error().Message();
  EXPECT_EQ(server.Requests().size(), 2u);
}

// A body read into memory announces the length its reply declares, once, before it is kept;
// a streamed body, or one whose length is not declared, announces nothing.
TEST(HttpTest, BodyLengthIsAnnouncedBeforeTheBody) {
  // "/unsized" answers with no Content-Length and lets the close end the body. Other paths use
  // faults::Reply, whose length the "declared length" case expects to be announced as 5.
  FaultServer server([](Conn& c, const Received& r) {
    if (r.target == "/unsized") {
      c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello");
    } else {
      c.Send(faults::Reply(200, "hello"));
    }
  });
  struct Case {
    std::string name, path;
    bool streamed;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {"declared length", "/sized", false, {5}},
      {"no length declared", "/unsized", false, {}},
      {"streamed to a sink", "/sized", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    Request req = Get(server.URL() + c.path);
    std::vector<int64_t> announced;
    req.onBodyLength = [&](int64_t n) { announced.push_back(n); };
    // Only the streamed case uses the sink. There onBodyLength must not be called, because it
    // applies only to bodies read into memory.
    const Sink sink{.write = [](std::string_view) { return Err(); }};
    auto reply = c.streamed ? Do(ctx, req, sink) : Do(ctx, req);
    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(announced, c.want);
  }
}

// A server that keeps connections alive and answers every request with "ok".
FaultServer KeepAlive(milliseconds idle) {
  // `idle` is how long the server keeps an idle connection open; returning true keeps this one
  // open for the next request.
  return FaultServer(idle, [](Conn& c, const Received&) {
    c.Send(faults::KeptReply(200, "ok"));
    return true;
  });
}

// Three requests with different methods and bodies travel on one connection. None of them carries
// another's headers, method or body.
TEST(HttpConnectionTest, RequestsShareOneConnectionAndNothingElse) {
  FaultServer server = KeepAlive(milliseconds(5000));
  Context ctx;
  Request first = Get(server.URL() + "/first");
  first.method = "POST";
  first.headers = {{"Authorization", "Bearer secret"}, {"x-api-key", "key"}, {"X-Extra", "1"}};
  first.body = std::string("first body");
  Request second = Get(server.URL() + "/second");
  second.method = "PUT";
  second.body =
      StreamBody{.read = SourceOf(std::make_shared<std::string>("streamed"), 3), .length = 8};
  Request third = Get(server.URL() + "/third");

  for (const Request* req : {&first, &second, &third}) {
    auto reply = Do(ctx, *req);
    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(reply->body, "ok");
  }

  const auto got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  // {1, 1, 1}: all three requests arrived on connection 1.
  EXPECT_EQ(server.ConnectionOf(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(got[1].method, "PUT");
  EXPECT_EQ(got[1].body, "streamed");
  // Each request carries its own headers, method and body only.
  EXPECT_EQ(got[2].method, "GET");
  EXPECT_EQ(got[2].body, "");
  for (const char* name : {"authorization", "x-api-key", "x-extra"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(got[1].Header(name));
    EXPECT_FALSE(got[2].Header(name));
  }
  // The GET that follows a POST and a PUT on the same connection gets no Content-Length left over
  // from them.
  EXPECT_FALSE(got[2].Header("content-length"));
}

// A short reply body nobody wants is read to its end, so the connection stays usable.
TEST(HttpConnectionTest, ARefusedShortBodyKeepsTheConnection) {
  FaultServer server = KeepAlive(milliseconds(5000));
  Context ctx;
  const Sink refuse{.onStatus = [](int) { return false; },
                    .write = [](std::string_view) { return Err(); }};
  ASSERT_TRUE(Do(ctx, Get(server.URL() + "/upload"), refuse));
  ASSERT_TRUE(Do(ctx, Get(server.URL() + "/next")));
  EXPECT_EQ(server.ConnectionOf(), (std::vector<int>{1, 1}));
}

// The server closes connections after 100 ms idle. For both kinds of body, the client opens
// connection 2 before sending, and the PUT arrives once with its whole body.
TEST(HttpConnectionTest, ConnectionTheServerClosedIsReopenedBeforeSending) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed body" : "body in memory");
    FaultServer server = KeepAlive(milliseconds(100));
    Context ctx;
    ASSERT_TRUE(Do(ctx, Get(server.URL() + "/first")));
    // Long enough for the server to have closed the idle connection.
    std::this_thread::sleep_for(milliseconds(400));
    Request req = Get(server.URL() + "/upload");
    req.method = "PUT";
    if (streamed) {
      req.body =
          StreamBody{.read = SourceOf(std::make_shared<std::string>("payload"), 4), .length = 7};
    } else {
      req.body = std::string("payload");
    }

    auto reply = Do(ctx, req);

    ASSERT_TRUE(reply) << reply.error().Message();
    const auto got = server.Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(server.ConnectionOf(), (std::vector<int>{1, 2}));
    EXPECT_EQ(got[1].body, "payload");
  }
}

// A server can close an idle connection just as a request arrives on it, before it answers.
// A body in memory is then sent again on a fresh connection; a streamed body cannot be, so it
// never goes out on a connection that has been idle for a while.
TEST(HttpConnectionTest, BodiesSurviveAServerClosingAsTheyArrive) {
  // Connection 1 answers only "/first". Any later request on it is closed unanswered, because the
  // handler returns false.
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed body" : "body in memory");
    // The first connection is closed at its second request, unanswered.
    FaultServer server(milliseconds(10000), [](Conn& c, const Received& r) {
      if (c.Number() == 1 && r.target != "/first") return false;
      c.Send(faults::KeptReply(200, "ok"));
      return true;
    });
    Context ctx;
    ASSERT_TRUE(Do(ctx, Get(server.URL() + "/first")));
    Request req = Get(server.URL() + "/upload");
    req.method = "PUT";
    if (streamed) {
      // Idle past the limit a streamed body accepts; the server would drop the next request
      // on that connection.
      std::this_thread::sleep_for(milliseconds(1200));
      req.body =
          StreamBody{.read = SourceOf(std::make_shared<std::string>("payload"), 4), .length = 7};
    } else {
      req.body = std::string("payload");
    }

    auto reply = Do(ctx, req);

    ASSERT_TRUE(reply) << reply.error().Message();
    const auto got = server.Requests();
    // At least two, not exactly two: the body-in-memory case may also reach the server once on the
    // connection that was dropped. Only the last request is checked, and it must come on
    // connection 2 with the whole body.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(server.ConnectionOf().back(), 2);
    EXPECT_EQ(got.back().body, "payload");
  }
}

// Another thread cancels after 150 ms, while the server holds the request unanswered. Do returns
// exactly kErrCancelled, well within the 20-second limit. The thread is joined before the asserts
// so it has finished whatever they report.
TEST(HttpTest, CancellingStopsAWaitingRequest) {
  FaultServer server([](Conn& c, const Received&) { c.Hold(); });
  Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(150));
    ctx.Cancel();
  });
  Request req = Get(server.URL() + "/slow");
  req.timeout = std::chrono::seconds(20);
  const auto start = std::chrono::steady_clock::now();

  auto reply = Do(ctx, req);

  canceller.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Node(), kErrCancelled.Node());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A context cancelled before Do fails with kErrCancelled, and the server records no request.
TEST(HttpTest, CancelledContextSendsNothing) {
  FaultServer server(FaultServer::Answer(faults::Reply(200, "")));
  Context ctx;
  ctx.Cancel();

  auto reply = Do(ctx, Get(server.URL() + "/x"));

  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Node(), kErrCancelled.Node());
  EXPECT_TRUE(server.Requests().empty());
}

// Answers "/start" with `status` and a Location of "/next", and "/next" with 200 "done".
FaultServer::Handler Redirecting(int status) {
  // "/next" is a relative Location, so the client must resolve it against "/start"'s URL on the
  // same server.
  return [status](Conn& c, const Received& r) {
    if (r.target == "/start") {
      c.Send(faults::Reply(status, "moved", "Location: /next\r\n"));
    } else {
      c.Send(faults::Reply(200, "done"));
    }
  };
}

// A 301, 302 or 303 turns a POST into a GET that drops the body and its Content-Type. A 307 or 308
// keeps the method, the body and the Content-Type. Reply::url is the URL of the final hop.
TEST(HttpTest, RedirectsChangeTheMethodAsBrowsersDo) {
  struct Case {
    std::string name;
    int status;
    std::string method;
    std::string wantMethod;
    std::string wantBody;
  };
  const Case cases[] = {
      {"302 GET", 302, "GET", "GET", ""},
      {"303 POST becomes GET", 303, "POST", "GET", ""},
      {"302 POST becomes GET", 302, "POST", "GET", ""},
      {"301 POST becomes GET", 301, "POST", "GET", ""},
      {"307 POST stays POST", 307, "POST", "POST", "{\"a\":1}"},
      {"308 PUT stays PUT", 308, "PUT", "PUT", "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(Redirecting(c.status));
    Context ctx;
    Request req = Get(server.URL() + "/start");
    req.method = c.method;
    if (c.method != "GET") {
      req.headers = {{"content-type", "application/json"}};
      req.body = std::string("{\"a\":1}");
    }

    auto reply = Do(ctx, req);

    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "done");
    EXPECT_EQ(reply->url, server.URL() + "/next");
    const auto got = server.Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].target, "/next");
    EXPECT_EQ(got[1].method, c.wantMethod);
    EXPECT_EQ(got[1].body, c.wantBody);
    // Content-Type reaches the second hop only when the body went with it.
    EXPECT_EQ(got[1].Header("content-type").has_value(), !c.wantBody.empty());
  }
}

// With a 302 first, the sink's onStatus is called once, with 200, and only the final hop's "done"
// is written; the redirect's "moved" body never reaches it.
TEST(HttpTest, RedirectReplyNeverReachesTheSink) {
  FaultServer server(Redirecting(302));
  Context ctx;
  std::vector<int> statuses;
  std::string body;
  Sink sink{.onStatus =
                [&](int s) {
                  statuses.push_back(s);
                  return true;
                },
            .write =
                [&](std::string_view chunk) {
                  body.append(chunk);
                  return Err();
                }};

  auto reply = Do(ctx, Get(server.URL() + "/start"), sink);

  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(statuses, std::vector<int>{200});
  EXPECT_EQ(body, "done");
}

// Authorization and X-Api-Key follow a 307 to the same origin but are dropped on the way to
// another one. An ordinary header such as Accept follows both.
TEST(HttpTest, CredentialsStayWithTheirOrigin) {
  FaultServer other(FaultServer::Answer(faults::Reply(200, "elsewhere")));
  FaultServer origin([&](Conn& c, const Received& r) {
    if (r.target == "/away") {
      c.Send(faults::Reply(307, "", "Location: " + other.URL() + "/landed\r\n"));
    } else if (r.target == "/same") {
      c.Send(faults::Reply(307, "", "Location: /landed\r\n"));
    } else {
      c.Send(faults::Reply(200, "here"));
    }
  });
  struct Case {
    std::string name;
    std::string path;
    const FaultServer* landsOn;
    bool wantCredentials;
  };
  const Case cases[] = {
      {"another origin", "/away", &other, false},
      {"the same origin", "/same", &origin, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    Request req = Get(origin.URL() + c.path);
    req.headers = {{"Authorization", "Bearer secret"}, {"X-Api-Key", "key"}, {"accept", "a/b"}};

    auto reply = Do(ctx, req);

    ASSERT_TRUE(reply) << reply.error().Message();
    const auto got = c.landsOn->Requests();
    ASSERT_FALSE(got.empty());
    const Received& last = got.back();
    EXPECT_EQ(last.target, "/landed");
    EXPECT_EQ(last.Header("authorization").has_value(), c.wantCredentials);
    EXPECT_EQ(last.Header("x-api-key").has_value(), c.wantCredentials);
    EXPECT_EQ(last.Header("accept"), "a/b");
  }
}

TEST(HttpTest, RedirectsThatCannotBeFollowed) {
  struct Case {
    std::string name;
    int status;
    std::string location;
    bool streamed;
    std::string wantText;
  };
  // The read-once stream fails with kErrBodyReadOnce but not kErrRedirectRefused. The ftp Location
  // is refused by the scheme policy. "/start" pointing at itself is stopped by maxRedirects = 3.
  // Every case also carries kErrNoResponse.
  const Case cases[] = {
      {"streamed body that can be read only once", 307, "/next", true,
       "PUT \"http://127.0.0.1:PORT/start\": cannot follow the redirect to "
       "\"http://127.0.0.1:PORT/next\": the request body comes from a stream that can be read "
       "only once, so it cannot be sent again"},
      {"another scheme", 302, "ftp://127.0.0.1/file", false, "only http and https"},
      {"too many", 302, "/start", false, "stopped after 3 redirects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server([&](Conn& conn, const Received&) {
      conn.Send(faults::Reply(c.status, "", "Location: " + c.location + "\r\n"));
    });
    Context ctx;
    Request req = Get(server.URL() + "/start");
    req.maxRedirects = 3;
    if (c.streamed) {
      req.method = "PUT";
      req.body =
          StreamBody{.read = SourceOf(std::make_shared<std::string>("abc"), 10), .length = 3};
    }

    auto reply = Do(ctx, req);

    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), kErrNoResponse));
    EXPECT_EQ(Is(reply.error(), kErrBodyReadOnce), c.streamed);
    EXPECT_EQ(Is(reply.error(), kErrRedirectRefused), !c.streamed);
    std::string want = c.wantText;
    // Replaces each "PORT" in the expected text with the server's real port; the search starts
    // over from the front after each replacement.
    for (size_t at; (at = want.find("PORT")) != std::string::npos;) {
      want.replace(at, 4, std::to_string(server.Port()));
    }
    EXPECT_NE(reply.error().Message().find(want), std::string::npos) << reply.error().Message();
    // Only the first request carried the body, once.
    if (c.streamed) {
      // The body went out once, to "/start"; "/next" was never requested.
      EXPECT_EQ(server.Requests().size(), 1u);
    }
  }
}

// A streamed body that can start over follows 307 and 308 like a body in memory: the same
// method and every byte again, from the first, to the same origin or another one, credentials
// only to its own. Each hop ends before or after the body has arrived whole.
TEST(HttpTest, RewindableStreamsFollowRedirects) {
  auto data = std::make_shared<std::string>();
  // 300000 bytes in pieces of 7000 need many reads, so each hop sends the body in many pieces.
  for (int i = 0; i < 300000; ++i) data->push_back(static_cast<char>('a' + i % 26));
  FaultServer other([](Conn& c, const Received& r) {
    if (r.target == "/hop") {
      c.Send(faults::Reply(307, "", "Location: /landed\r\n"));
    } else {
      c.Send(faults::Reply(201, "stored"));
    }
  });
  FaultServer origin([&](Conn& c, const Received& r) {
    if (r.target == "/307" || r.target == "/308") {
      // "/307".substr(1) is "307" and "/away-308".substr(6) is "308", so the path sets the
      // redirect status.
      c.Send(faults::Reply(std::stoi(r.target.substr(1)), "", "Location: /landed?sig=1\r\n"));
    } else if (r.target == "/away-307" || r.target == "/away-308") {
      c.Send(faults::Reply(std::stoi(r.target.substr(6)), "",
                           "Location: " + other.URL() + "/landed\r\n"));
    } else if (r.target == "/twice") {
      // "/twice" takes two hops: a 308 to the other server's "/hop", which sends a 307 to its
      // "/landed".
      c.Send(faults::Reply(308, "", "Location: " + other.URL() + "/hop\r\n"));
    } else {
      c.Send(faults::Reply(201, "stored"));
    }
  });
  struct Case {
    std::string name;
    std::string path;
    const FaultServer* landsOn;
    // A start-over for each redirect followed; the first hop reads the body fresh, with no rewind.
    int wantRewinds;
  };
  const Case cases[] = {
      {"307 to the same origin", "/307", &origin, 1},
      {"308 to the same origin", "/308", &origin, 1},
      {"307 to another origin", "/away-307", &other, 1},
      {"308 to another origin", "/away-308", &other, 1},
      {"308, then 307 on the other origin", "/twice", &other, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    Request req = Get(origin.URL() + c.path);
    req.method = "PUT";
    req.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "image/png"}};
    auto rewinds = std::make_shared<int>(0);
    req.body = Rewindable(data, 7000, rewinds);

    auto reply = Do(ctx, req);

    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(*rewinds, c.wantRewinds);
    const auto got = c.landsOn->Requests();
    ASSERT_FALSE(got.empty());
    const Received& last = got.back();
    // Only the first 7 characters are compared, so the same-origin Location "/landed?sig=1" counts
    // as well.
    EXPECT_EQ(last.target.substr(0, 7), "/landed");
    EXPECT_EQ(last.method, "PUT");
    EXPECT_EQ(last.Header("content-length"), std::to_string(data->size()));
    EXPECT_EQ(last.Header("content-type"), "image/png");
    EXPECT_EQ(last.body, *data);
    // Authorization reaches the final hop only when it lands on the origin the request started at.
    EXPECT_EQ(last.Header("authorization").has_value(), c.landsOn == &origin);
  }
}

// A redirect loop ends at the limit however well the body starts over; a redirect the policy
// refuses (CheckRedirect: another scheme, a step down to plain http) is refused before the body
// starts over; a body that fails to start over stops the request with its own error.
TEST(HttpTest, RewindableStreamsStopWhereRedirectsDo) {
  // Every path redirects to itself with a 307, which makes a loop, except "/ftp", which points at
  // an ftp URL.
  FaultServer server([](Conn& c, const Received& r) {
    const std::string to = r.target == "/ftp" ? "ftp://127.0.0.1/file" : r.target;
    c.Send(faults::Reply(307, "", "Location: " + to + "\r\n"));
  });
  auto data = std::make_shared<std::string>("payload");
  {
    SCOPED_TRACE("a loop");
    Context ctx;
    Request req = Get(server.URL() + "/loop");
    req.method = "PUT";
    req.maxRedirects = 3;
    auto rewinds = std::make_shared<int>(0);
    req.body = Rewindable(data, 4, rewinds);
    auto reply = Do(ctx, req);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), kErrNoResponse));
    EXPECT_NE(reply.error().Message().find("stopped after 3 redirects"), std::string::npos)
        << reply.error().Message();
    // Three redirects are followed and each rewinds the body; the fourth goes past maxRedirects
    // and fails.
    EXPECT_EQ(*rewinds, 3);
  }
  {
    SCOPED_TRACE("a redirect that may not be followed");
    Context ctx;
    Request req = Get(server.URL() + "/ftp");
    req.method = "PUT";
    auto rewinds = std::make_shared<int>(0);
    req.body = Rewindable(data, 4, rewinds);
    auto reply = Do(ctx, req);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), kErrNoResponse));
    EXPECT_NE(reply.error().Message().find("only http and https"), std::string::npos)
        << reply.error().Message();
    // The ftp Location is refused before any rewind, so the body is never started over.
    EXPECT_EQ(*rewinds, 0);
  }
  {
    SCOPED_TRACE("a body that cannot start over");
    const Err gone = NewErr("the file is gone");
    Context ctx;
    Request req = Get(server.URL() + "/once");
    req.method = "PUT";
    StreamBody body = Rewindable(data, 4, std::make_shared<int>(0));
    // The replacement rewind returns `gone`. Do returns that same node, and the server counts one
    // more request: only the first hop was sent.
    body.rewind = [&] { return gone; };
    req.body = body;
    const size_t before = server.Requests().size();
    auto reply = Do(ctx, req);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().Node(), gone.Node());
    EXPECT_EQ(server.Requests().size(), before + 1);
  }
}

TEST(HttpRedirectPolicyTest, NeverStepsDownToPlainHTTPOffLoopback) {
  struct Case {
    std::string from, to;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example/v1/x", "http://api.example/v1/y", false},
      {"https://api.example/v1/x", "http://localhost:8080/cb", true},
      {"https://api.example/v1/x", "http://LOCALHOST/cb", true},
      {"https://api.example/v1/x", "http://127.0.0.5/", true},
      {"https://api.example/v1/x", "http://[::1]:9/", true},
      {"https://api.example/v1/x", "http://127.example.com/", false},
      {"https://api.example/v1/x", "http://[::2]/", false},
      {"https://api.example/v1/x", "https://cdn.example/file", true},
      {"http://localhost:9112/x", "https://cdn.example/file", true},
      {"http://localhost:9112/x", "http://other.example/file", true},
      {"https://api.example/v1/x", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    const Err e = CheckRedirect(c.from, c.to);
    EXPECT_EQ(!e, c.allowed) << e.Message();
    if (e) {
      EXPECT_TRUE(Is(e, kErrNoResponse));
      EXPECT_TRUE(Is(e, kErrRedirectRefused));
    }
  }
}

// Each Location is resolved against a base with a path and a query. "c" replaces the last segment
// "b". A path drops the base query. "../up" climbs out of "/a/" and loses its fragment. "//host"
// keeps the base scheme. An absolute URL is used as it stands.
TEST(HttpRedirectPolicyTest, ResolvesLocations) {
  struct Case {
    std::string location, want;
  };
  const std::string base = "http://h.example:1/a/b?q=1";
  const Case cases[] = {
      {"c", "http://h.example:1/a/c"},
      {"/x?y=1", "http://h.example:1/x?y=1"},
      {"../up#frag", "http://h.example:1/up"},
      {"//other.example:2/p", "http://other.example:2/p"},
      {"https://z.example/", "https://z.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto got = ResolveLocation(base, c.location);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(HttpTest, MalformedRequestsAreRefusedBeforeSending) {
  struct Case {
    std::string name;
    Request req;
  };
  const Case cases[] = {
      {"method with a space", Request{.method = "GE T", .url = "http://127.0.0.1:1/"}},
      {"empty method", Request{.method = "", .url = "http://127.0.0.1:1/"}},
      {"not a URL", Request{.url = "not a url"}},
      {"not http", Request{.url = "ftp://127.0.0.1/x"}},
      {"header value with a line break",
       Request{.url = "http://127.0.0.1:1/", .headers = {{"x-a", "1\r\nx-b: 2"}}}},
      {"empty header name", Request{.url = "http://127.0.0.1:1/", .headers = {{"", "1"}}}},
      {"stream without a source",
       Request{.method = "PUT", .url = "http://127.0.0.1:1/", .body = StreamBody{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    auto reply = Do(ctx, c.req);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), kErrInvalidRequest)) << reply.error().Message();
  }
}

// With sameOriginRedirects set, a 308 to the same origin is followed, body included. A 307 to
// another origin fails with "another origin", its message leaves out the Location's "sig=" query,
// and the other server receives nothing.
TEST(HttpTest, SecretBodiesStayWithTheirOrigin) {
  FaultServer other(FaultServer::Answer(faults::Reply(200, "elsewhere")));
  FaultServer origin([&](Conn& c, const Received& r) {
    if (r.target == "/away") {
      c.Send(faults::Reply(307, "", "Location: " + other.URL() + "/landed?sig=s\r\n"));
    } else if (r.target == "/same") {
      c.Send(faults::Reply(308, "", "Location: /landed\r\n"));
    } else {
      c.Send(faults::Reply(200, "here"));
    }
  });
  for (const std::string path : {"/away", "/same"}) {
    SCOPED_TRACE(path);
    Context ctx;
    Request req = Get(origin.URL() + path);
    req.method = "POST";
    req.body = std::string("refresh_token=secret");
    req.sameOriginRedirects = true;

    auto reply = Do(ctx, req);

    if (path == "/same") {
      ASSERT_TRUE(reply) << reply.error().Message();
      EXPECT_EQ(origin.Requests().back().body, "refresh_token=secret");
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_TRUE(Is(reply.error(), kErrNoResponse));
    EXPECT_NE(reply.error().Message().find("another origin"), std::string::npos);
    EXPECT_EQ(reply.error().Message().find("sig="), std::string::npos);
    EXPECT_TRUE(other.Requests().empty());
  }
}

// Whatever a callback meets — a body past its cap, a source, sink or status check that throws —
// ends the request with an error kept from the callback, never an exception through libcurl.
TEST(HttpTest, CallbackFailuresEndTheRequest) {
  // 4096 bytes, enough to exceed the first case's 1000-byte cap.
  const std::string big(4096, 'x');
  FaultServer server(FaultServer::Answer(faults::Reply(200, big)));
  struct Case {
    std::string name;
    // Takes the Request by reference so each case can change its fields before calling Do.
    std::function<Result<Reply>(const Context&, Request&)> run;
    std::string wantText;
  };
  const auto throwing = [](std::string_view) -> Err { throw std::runtime_error("sink threw"); };
  // A cap of 1000 stops the 4096-byte reply. A cap of exactly 4096 lets it through, so a reply
  // equal to the cap is allowed. An exception's what() text, or "out of memory" for
  // std::bad_alloc, becomes the error Do returns.
  const Case cases[] = {
      {"reply past the cap",
       [](const Context& ctx, Request& req) {
         req.maxBodyBytes = 1000;
         return Do(ctx, req);
       },
       "larger than"},
      {"reply at the cap",
       [&](const Context& ctx, Request& req) {
         req.maxBodyBytes = static_cast<int64_t>(big.size());
         return Do(ctx, req);
       },
       ""},
      {"sink throws",
       [&](const Context& ctx, Request& req) { return Do(ctx, req, Sink{.write = throwing}); },
       "sink threw"},
      {"status check throws",
       [&](const Context& ctx, Request& req) {
         return Do(ctx, req,
                   Sink{.onStatus = [](int) -> bool { throw std::bad_alloc(); },
                        .write = [](std::string_view) { return Err(); }});
       },
       "out of memory"},
      {"source throws",
       [](const Context& ctx, Request& req) {
         req.method = "PUT";
         req.body = StreamBody{
             .read = [](char*, size_t) -> Result<size_t> { throw std::runtime_error("disk"); },
             .length = 3};
         return Do(ctx, req);
       },
       "disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    Request req = Get(server.URL() + "/r");
    auto reply = c.run(ctx, req);
    // An empty expected text marks the case that must succeed with the whole body.
    if (c.wantText.empty()) {
      ASSERT_TRUE(reply) << reply.error().Message();
      EXPECT_EQ(reply->body, big);
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().Message().find(c.wantText), std::string::npos)
        << reply.error().Message();
  }
  // A reply past a 10-byte cap fails with kErrReplyTooLarge itself, not just with the "larger
  // than" text.
  Context ctx;
  Request req = Get(server.URL() + "/r");
  req.maxBodyBytes = 10;
  auto reply = Do(ctx, req);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(Is(reply.error(), kErrReplyTooLarge));
}

}  // namespace
}  // namespace zorv::http
