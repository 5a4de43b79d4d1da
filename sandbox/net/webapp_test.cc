// The authorize page of the sandbox's web app, driven over HTTP the way a browser would.
#include "sandbox/net/webapp.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "sandbox/net/server.h"

namespace zorv::sandbox {
namespace {

using json = nlohmann::json;

// The redirect every authorize request and token exchange in this file uses unless a test passes
// another. It is the same URI as the accepted "ipv4 loopback" row below.
constexpr const char* kRedirect = "http://127.0.0.1:5555/callback";
// The PKCE verifier. AuthorizePath sends ChallengeFor(kVerifier), so a code minted from that page
// is redeemed only when Exchange presents this same verifier.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

TEST(LoopbackRedirectTest, OnlyTheToolsCallback) {
  struct Case {
    std::string name, uri;
    bool ok;
  };
  const Case cases[] = {
      {"ipv4 loopback", "http://127.0.0.1:5555/callback", true},
      {"localhost", "http://localhost:80/callback", true},
      {"ipv6 loopback", "http://[::1]:65535/callback", true},
      {"other host", "http://evil.example:5555/callback", false},
      {"loopback-looking host", "http://127.0.0.1.evil.example:5555/callback", false},
      {"user info", "http://127.0.0.1:1@evil.example:5555/callback", false},
      {"https", "https://127.0.0.1:5555/callback", false},
      {"no port", "http://127.0.0.1/callback", false},
      {"port out of range", "http://127.0.0.1:65536/callback", false},
      {"other path", "http://127.0.0.1:5555/other", false},
      {"query", "http://127.0.0.1:5555/callback?x=1", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    // Tags any failed expectation with the row's name, so a broken case is identified in the
    // output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoopbackRedirect(c.uri), c.ok);
  }
}

// The parameters go in as state then code but come out sorted by name. The state "a b/+" becomes
// a+b%2F%2B: the space turns into '+', and '/' and '+' are percent-encoded so they survive the
// trip back.
TEST(RedirectWithTest, EncodesInNameOrder) {
  EXPECT_EQ(RedirectWith(kRedirect, {{"state", "a b/+"}, {"code", "c1"}}),
            std::string(kRedirect) + "?code=c1&state=a+b%2F%2B");
}

// The sign-in needs no /v1/ route: every call is refused.
class NoApi : public ApiService {
 public:
  // Both methods give the same 404 not_found failure, so only the app and OAuth routes of the
  // Server produce real answers here.
  Result<Call> Resolve(const Request&) const override {
    return Fail(404, "not_found", "No API here.");
  }
  Result<Out> Run(const Call&, State&, const Options&, Links&, std::string,
                  std::string) const override {
    return Fail(404, "not_found", "No API here.");
  }
};

// Starts a Server with NoApi and talks to it through two clients. app_ reaches the authorize page
// and api_ reaches the token endpoint. Each test must call Start before any request, because the
// clients stay null until then.
class AuthorizeTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port for each listener. The clients are built only after
  // Start, from the ports the server reports. Start's result is falsy on success.
  void Start(bool autoApprove) {
    server_ = std::make_unique<Server>(
        Options{
            .apiPort = 0, .appPort = 0, .apiKey = "k", .quiet = true, .autoApprove = autoApprove},
        noApi_);
    ASSERT_FALSE(server_->Start());
    app_ = std::make_unique<httplib::Client>("127.0.0.1", server_->AppPort());
    api_ = std::make_unique<httplib::Client>("127.0.0.1", server_->APIPort());
  }
  // Stops only a server that Start actually created.
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // Builds a valid authorize query, then lets each override replace a default by key. An override
  // of "" keeps the parameter with an empty value rather than dropping it, which is how the "no
  // challenge" case is sent. The sorted map keeps the query order stable.
  static std::string AuthorizePath(std::map<std::string, std::string> overrides = {}) {
    std::map<std::string, std::string> q = {{"client_id", "zorv-mcp"},
                                            {"code_challenge", ChallengeFor(kVerifier)},
                                            {"code_challenge_method", "S256"},
                                            {"redirect_uri", kRedirect},
                                            {"response_type", "code"},
                                            {"scope", "mcp"},
                                            {"state", "st8"}};
    for (auto& [k, v] : overrides) q[k] = v;
    httplib::Params params(q.begin(), q.end());
    return "/oauth/cli/authorize?" + httplib::detail::params_to_query_str(params);
  }
  // The hidden request id of the page's form.
  static std::string RequestOf(const std::string& page) {
    // Takes the value of the first hidden request field and stops at the next double quote. Gives
    // "" when the marker is missing, so the caller's emptiness check catches a page without a
    // form.
    const std::string marker = "name=\"request\" value=\"";
    const auto at = page.find(marker);
    if (at == std::string::npos) return "";
    const auto start = at + marker.size();
    return page.substr(start, page.find('"', start) - start);
  }
  // The request id is pasted into the form body unencoded, so this relies on ids that need no
  // escaping.
  httplib::Result Decide(const std::string& request, const std::string& decision) {
    return app_->Post("/oauth/cli/authorize", "request=" + request + "&decision=" + decision,
                      "application/x-www-form-urlencoded");
  }
  // Parses everything after the first '?'. When there is none, npos + 1 wraps to 0 and the whole
  // string is parsed. Building a std::map from the multimap keeps the first value of a repeated
  // key.
  std::map<std::string, std::string> QueryOf(const std::string& location) {
    httplib::Params p;
    httplib::detail::parse_query_text(location.substr(location.find('?') + 1), p);
    return {p.begin(), p.end()};
  }
  // Redeems a code at the API port. The redirect defaults to kRedirect, so it matches the
  // authorize request unless a test passes a different one.
  httplib::Result Exchange(const std::string& code, const std::string& verifier,
                           const std::string& redirect = kRedirect) {
    httplib::Params form = {{"grant_type", "authorization_code"},
                            {"client_id", "zorv-mcp"},
                            {"code", code},
                            {"code_verifier", verifier},
                            {"redirect_uri", redirect}};
    return api_->Post("/oauth/cli/token", form);
  }

  // Declared before server_, so it is constructed first and destroyed after server_.
  NoApi noApi_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> app_, api_;
};

TEST_F(AuthorizeTest, ApproveRedirectsWithACodeForTheChallenge) {
  Start(false);
  auto page = app_->Get(AuthorizePath());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The consent page has to offer both choices. The x-frame-options check below confirms the page
  // refuses to be framed.
  EXPECT_NE(page->body.find(">Approve</button>"), std::string::npos);
  EXPECT_NE(page->body.find(">Decline</button>"), std::string::npos);
  EXPECT_EQ(page->get_header_value("x-frame-options"), "DENY");
  const std::string request = RequestOf(page->body);
  ASSERT_FALSE(request.empty());

  auto approved = Decide(request, "approve");
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->status, 303);
  const std::string location = approved->get_header_value("Location");
  // rfind(..., 0) == 0 is a starts-with test: the browser goes back to the exact redirect with a
  // code as the first parameter.
  EXPECT_EQ(location.rfind(std::string(kRedirect) + "?code=", 0), 0u) << location;
  auto back = QueryOf(location);
  EXPECT_EQ(back["state"], "st8");

  // The same form request id is refused on a second decision.
  auto again = Decide(request, "approve");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400) << "a page answers once";

  // 43 characters is a well-formed verifier length, so this 400 comes from the challenge not
  // matching, not from the shape of the verifier.
  auto wrongVerifier = Exchange(back["code"], std::string(43, 'x'));
  ASSERT_TRUE(wrongVerifier);
  EXPECT_EQ(wrongVerifier->status, 400);

  // A refused attempt spends the code too, so a fresh approval is needed.
  auto page2 = app_->Get(AuthorizePath());
  // page2 and its redirect are used unchecked here. An earlier failure shows up as the wrong
  // status on the next line.
  auto code2 = QueryOf(Decide(RequestOf(page2->body), "approve")->get_header_value("Location"));
  // Differs from kRedirect only in the port (5556 against 5555), and that alone refuses the
  // exchange.
  auto otherRedirect = Exchange(code2["code"], kVerifier, "http://127.0.0.1:5556/callback");
  EXPECT_EQ(otherRedirect->status, 400);

  auto page3 = app_->Get(AuthorizePath());
  auto code3 = QueryOf(Decide(RequestOf(page3->body), "approve")->get_header_value("Location"));
  // The third code, exchanged with the right verifier and redirect, is the only one that yields
  // tokens.
  auto tokens = Exchange(code3["code"], kVerifier);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->status, 200) << tokens->body;
  EXPECT_FALSE(json::parse(tokens->body).value("access_token", "").empty());
  EXPECT_EQ(Exchange(code3["code"], kVerifier)->status, 400) << "a code is good once";
}

// A decline still returns the state, and the error comes before it because parameters are ordered
// by name.
TEST_F(AuthorizeTest, DeclineRedirectsWithAccessDenied) {
  Start(false);
  auto page = app_->Get(AuthorizePath());
  auto declined = Decide(RequestOf(page->body), "decline");
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, 303);
  EXPECT_EQ(declined->get_header_value("Location"),
            std::string(kRedirect) + "?error=access_denied&state=st8");
}

// With autoApprove the GET itself answers 302 with the code, instead of the 200 page that a form
// POST later follows with a 303.
TEST_F(AuthorizeTest, AutoApproveRedirectsAtOnce) {
  Start(true);
  auto r = app_->Get(AuthorizePath());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  auto back = QueryOf(r->get_header_value("Location"));
  EXPECT_EQ(back["state"], "st8");
  EXPECT_EQ(Exchange(back["code"], kVerifier)->status, 200);
}

// autoApprove is on, so a valid request would redirect at once. Each row therefore shows which
// faults are reported on the page and which are sent back to the redirect.
TEST_F(AuthorizeTest, BadRequests) {
  Start(true);
  struct Case {
    std::string name;
    std::map<std::string, std::string> overrides;
    int status;
    // The first two rows cannot be sent back, because the redirect or the client is not one the
    // server accepts. The rest go to kRedirect with an OAuth error and the state.
    std::string location;  // "" when the browser must not be sent anywhere
  };
  const std::string back = std::string(kRedirect) + "?error=";
  const Case cases[] = {
      {"foreign redirect", {{"redirect_uri", "http://evil.example:5555/callback"}}, 400, ""},
      {"unknown client", {{"client_id", "other"}}, 400, ""},
      {"token response type",
       {{"response_type", "token"}},
       302,
       back + "unsupported_response_type&state=st8"},
      {"plain challenge",
       {{"code_challenge_method", "plain"}},
       302,
       back + "invalid_request&state=st8"},
      {"no challenge", {{"code_challenge", ""}}, 302, back + "invalid_request&state=st8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = app_->Get(AuthorizePath(c.overrides));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Location"), c.location);
  }
}

}  // namespace
}  // namespace zorv::sandbox
