#include "shared/auth/token_endpoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "../../../tests/support/fault_server.h"
#include "shared/log/log.h"
#include "support/testutil.h"

namespace zorv::shared::auth {
namespace {

using faults::Conn;
using faults::FaultServer;
using faults::Received;

Config ConfigFor(const std::string& apiURL, const std::string& mode = "production") {
  Config cfg;
  cfg.mode = mode;
  cfg.apiUrl = apiURL;
  cfg.userAgent = "zorv/0.1.0";
  return cfg;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(TokenEndpointTest, PostsTheGrantAsASortedForm) {
  using Call = std::function<Result<TokenResponse>(const Context&, const Config&)>;
  struct Case {
    std::string name;
    Call call;
    std::string wantBody;
    std::string wantGrant;
  };
  const Case cases[] = {
      {"refresh",
       [](const Context& ctx, const Config& cfg) { return RefreshAccessToken(ctx, "r t/1+", cfg); },
       "client_id=zorv-mcp&grant_type=refresh_token&refresh_token=r+t%2F1%2B", "refresh_token"},
      {"authorization code",
       [](const Context& ctx, const Config& cfg) {
         return ExchangeCode(ctx, "c1", "v~1", "http://127.0.0.1:5555/callback", cfg);
       },
       "client_id=zorv-mcp&code=c1&code_verifier=v~1&grant_type=authorization_code&"
       "redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback",
       "authorization_code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(FaultServer::Answer(faults::Reply(
        200, R"({"access_token":"at","refresh_token":"rt2","expires_in":3600,"account":"Ana"})")));
    const Config cfg = ConfigFor(server.URL());
    Context ctx;
    log::Configure("debug");
    testing::StderrCapture capture;

    auto tr = c.call(ctx, cfg);

    const std::string logged = capture.Take();
    log::Configure("info");
    ASSERT_TRUE(tr) << tr.error().Message();
    EXPECT_EQ(tr->accessToken, "at");
    EXPECT_EQ(tr->refreshToken, "rt2");
    EXPECT_EQ(tr->expiresIn, 3600);
    EXPECT_EQ(tr->account, "Ana");
    const auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/oauth/cli/token");
    EXPECT_EQ(got[0].body, c.wantBody);
    EXPECT_EQ(got[0].Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got[0].Header("accept"), "application/json");
    EXPECT_EQ(got[0].Header("user-agent"), "zorv/0.1.0");
    EXPECT_FALSE(got[0].Header("authorization"));
    EXPECT_FALSE(got[0].Header("x-api-key"));
    EXPECT_NE(
        logged.find(" DEBUG token exchange -> " + cfg.TokenURL() + " (" + c.wantGrant + ")\n"),
        std::string::npos)
        << logged;
  }
}

TEST(TokenEndpointTest, EveryRefusalHasItsMessage) {
  struct Case {
    std::string name;
    std::string reply;  // raw bytes
    std::string want;
  };
  const Case cases[] = {
      {"400 with a description",
       faults::Reply(400, R"({"error":"invalid_grant","error_description":"The code expired."})"),
       "ZORV rejected the login: The code expired. (invalid_grant)"},
      {"400 with a code only", faults::Reply(400, R"({"error":"invalid_grant"})"),
       "ZORV rejected the login: invalid_grant"},
      {"200 that still refuses",
       faults::Reply(200, R"({"error":"access_denied","access_token":"x"})"),
       "ZORV rejected the login: access_denied"},
      {"500 JSON without error", faults::Reply(500, R"({"message":"boom"})"),
       "ZORV rejected the login (HTTP 500)"},
      {"500 HTML", faults::Reply(500, "<html>oops</html>"),
       "ZORV returned an unreadable token response (HTTP 500)"},
      {"200 empty", faults::Reply(200, ""),
       "ZORV returned an unreadable token response (HTTP 200)"},
      {"200 array", faults::Reply(200, "[]"),
       "ZORV returned an unreadable token response (HTTP 200)"},
      {"expires_in as text", faults::Reply(200, R"({"access_token":"a","expires_in":"3600"})"),
       "ZORV returned an unreadable token response (HTTP 200)"},
      {"expires_in with a fraction", faults::Reply(200, R"({"access_token":"a","expires_in":1.5})"),
       "ZORV returned an unreadable token response (HTTP 200)"},
      {"body cut off", "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n{\"access_token\":",
       "ZORV returned an unreadable token response (HTTP 200)"},
      {"200 without access_token", faults::Reply(200, R"({"refresh_token":"r"})"),
       "ZORV returned no access token. Run `zorv-mcp login` to try again"},
      {"200 null", faults::Reply(200, "null"),
       "ZORV returned no access token. Run `zorv-mcp login` to try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(FaultServer::Answer(c.reply));
    Context ctx;

    auto tr = RefreshAccessToken(ctx, "rt", ConfigFor(server.URL()));

    ASSERT_FALSE(tr);
    EXPECT_EQ(tr.error().Message(), c.want);
  }
}

TEST(TokenEndpointTest, ReadsOnlyTheFirstJSONValue) {
  FaultServer server(FaultServer::Answer(faults::Reply(200, R"({"access_token":"a"} and more)")));
  Context ctx;

  auto tr = RefreshAccessToken(ctx, "rt", ConfigFor(server.URL()));

  ASSERT_TRUE(tr) << tr.error().Message();
  EXPECT_EQ(tr->accessToken, "a");
  EXPECT_EQ(tr->expiresIn, 0);
}

TEST(TokenEndpointTest, UnreachableEndpoint) {
  const std::string apiURL = "http://127.0.0.1:" + std::to_string(faults::ClosedPort());
  struct Case {
    std::string name;
    std::string mode;
    std::string wantPrefix, wantSuffix;
  };
  const Case cases[] = {
      {"local mode", "local",
       "Cannot reach the ZORV webapp at " + apiURL + ".\n" +
           UnreachableHint(ConfigFor(apiURL, "local")) + "\n(POST \"" + apiURL +
           "/oauth/cli/token\": ",
       ")"},
      {"production mode", "production",
       "cannot reach ZORV at " + apiURL + "/oauth/cli/token: POST \"" + apiURL +
           "/oauth/cli/token\": ",
       ". Check ZORV_API_URL and your network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;

    auto tr = ExchangeCode(ctx, "c", "v", "http://127.0.0.1:1/cb", ConfigFor(apiURL, c.mode));

    ASSERT_FALSE(tr);
    const std::string& msg = tr.error().Message();
    EXPECT_TRUE(StartsWith(msg, c.wantPrefix)) << msg;
    EXPECT_TRUE(EndsWith(msg, c.wantSuffix)) << msg;
  }
}

// A request past its time limit is an unreachable endpoint; an interrupted one stays an
// interrupt, whichever grant it carried.
TEST(TokenEndpointTest, SlowRequestIsUnreachableAndCancelledIsCancelled) {
  struct Case {
    std::string name;
    bool cancel;
    std::string grant;
  };
  const Case cases[] = {
      {"refresh past the time limit", false, "refresh_token"},
      {"refresh cancelled", true, "refresh_token"},
      {"code exchange cancelled", true, "authorization_code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server([](Conn& conn, const Received&) { conn.Hold(); });
    const Config cfg = ConfigFor(server.URL());
    Context ctx;
    if (c.cancel) ctx.Cancel();

    auto tr = PostToken(ctx, {{"grant_type", c.grant}}, cfg, std::chrono::milliseconds(300));

    ASSERT_FALSE(tr);
    const std::string& msg = tr.error().Message();
    if (c.cancel) {
      EXPECT_TRUE(Is(tr.error(), kErrCancelled)) << msg;
      continue;
    }
    EXPECT_FALSE(Is(tr.error(), kErrCancelled)) << msg;
    EXPECT_TRUE(StartsWith(msg, "cannot reach ZORV at " + cfg.TokenURL() + ": ")) << msg;
    EXPECT_TRUE(EndsWith(msg, ". Check ZORV_API_URL and your network")) << msg;
  }
}

TEST(TokenEndpointTest, BadEndpointURL) {
  Context ctx;

  auto tr = RefreshAccessToken(ctx, "rt", ConfigFor("not a url"));

  ASSERT_FALSE(tr);
  EXPECT_TRUE(StartsWith(tr.error().Message(), "could not build the token request: "))
      << tr.error().Message();
}

}  // namespace
}  // namespace zorv::shared::auth
