/*
 * Tests decoding of /v1/context data, and CheckStatus against a local fault server that gives
 * fixed replies. Output is checked as rendered rows, built through StatusFacts and ui::RowsText.
 * The fixture builds a Config rooted in a temp directory whose credentials file a test may write.
 * A non-empty key puts the sign-in in the environment, while an empty one leaves it to that file.
 */
#include "command/status.h"

#include <gtest/gtest.h>

#include "../../tests/support/fault_server.h"
#include "api/envelope.h"
#include "support/testutil.h"
#include "ui/rows.h"

namespace zorv::command {
namespace {

using json = nlohmann::json;

TEST(StatusRenderTest, PadsLabelsToTheLongest) {
  // Labels are padded to the longest plus two spaces. "ZORV reachable" has 14 characters, so
  // "ZORV" is followed by 12 spaces and every value starts at column 16 past the indent.
  EXPECT_EQ(ui::RowsText({{"ZORV", "http://x"}, {"ZORV reachable", "yes"}}),
            "\n  ZORV            http://x\n  ZORV reachable  yes\n");
}

// The status screen's rows, as both programs start them.
std::string Screen(const Status& s) {
  std::vector<ui::Row> rows;
  // With "zorv-mcp" as sibling, every stored sign-in row here reads "shared with zorv-mcp".
  for (const auto& f : StatusFacts(s, "zorv-mcp")) rows.push_back({f.label, f.value});
  return ui::RowsText(rows);
}

TEST(StatusDecodeTest, ReadsProjectAndTeam) {
  struct Case {
    std::string name;
    std::optional<json> data;
    std::optional<ContextInfo> want;
  };
  const Case cases[] = {
      {"full",
       json::parse(R"({"project":{"id":"proj_1","title":"Night"},"org":{"name":"Studio"},"x":1})"),
       ContextInfo{"proj_1", "Night", "Studio"}},
      {"no org", json::parse(R"({"project":{"id":"proj_1","title":""}})"),
       ContextInfo{"proj_1", "", ""}},
      {"null members", json::parse(R"({"project":null,"org":{"name":null}})"), ContextInfo{}},
      {"null data", json(nullptr), ContextInfo{}},
      {"no data", std::nullopt, std::nullopt},
      {"data is a list", json::array(), std::nullopt},
      {"title not a text", json::parse(R"({"project":{"title":7},"org":{"name":"S"}})"),
       std::nullopt},
      {"org not an object", json::parse(R"({"project":{"title":"T"},"org":"S"})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeContext(c.data);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->projectID, c.want->projectID);
    EXPECT_EQ(got->projectTitle, c.want->projectTitle);
    EXPECT_EQ(got->orgName, c.want->orgName);
  }
}

class CheckStatusTest : public ::testing::Test {
 protected:
  config::Config ConfigFor(const std::string& apiURL, const std::string& key) {
    config::Config cfg;
    cfg.mode = "production";
    cfg.apiUrl = apiURL;
    cfg.configDir = dir_.Path();
    cfg.credentialsPath = dir_ / "credentials.json";
    cfg.envApiKey = key;
    // Of these fields, only apiUrl, configDir and envApiKey are read back in the expected rows.
    cfg.userAgent = "zorv/0.1.0";
    return cfg;
  }
  std::string Head(const config::Config& cfg, const std::string& signIn) {
    // Matches the first three rows of every screen, padded to the 16-column label width of "ZORV
    // reachable".
    return "\n  ZORV            " + cfg.apiUrl + "\n  Config          " + cfg.configDir +
           "\n  Sign-in         " + signIn + "\n";
  }

  shared::testing::TempDir dir_;
  Context ctx_;
};

TEST_F(CheckStatusTest, Reachable) {
  struct Case {
    std::string name, data, wantRows;
  };
  const Case cases[] = {
      {"project and team",
       R"({"project":{"id":"proj_01H8N4","title":"The Long Night"},"org":{"name":"Studio"}})",
       "  ZORV reachable  yes\n  Project         The Long Night  proj_01H8N4\n"
       "  Team            Studio\n"},
      {"empty title and no org", R"({"project":{"id":"proj_1","title":""}})",
       "  ZORV reachable  yes\n"},
      {"undecodable data", R"({"project":{"title":1}})", "  ZORV reachable  yes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults::FaultServer server(faults::FaultServer::Answer(
        faults::Reply(200, R"({"summary":"here","data":)" + c.data + "}")));
    const auto cfg = ConfigFor(server.URL(), "k1");
    const Status s = CheckStatus(ctx_, cfg, Silent());
    EXPECT_EQ(s.reach, Status::Reach::kYes);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(Screen(s), Head(cfg, "ZORV_API_KEY (from your environment)") + c.wantRows);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/v1/context");
    // The environment key is what the request carries as x-api-key.
    EXPECT_EQ(server.Requests()[0].Header("x-api-key"), "k1");
  }
}

TEST_F(CheckStatusTest, NotSignedInAsksForASignIn) {
  // No environment key and no credentials file, so no request is expected to reach this address.
  const auto cfg = ConfigFor("http://127.0.0.1:1", "");
  const Status s = CheckStatus(ctx_, cfg, Silent());
  EXPECT_EQ(s.reach, Status::Reach::kNoSignIn);
  EXPECT_EQ(Screen(s), Head(cfg, "not signed in") + "  ZORV reachable  — (sign in first)\n");
}

TEST_F(CheckStatusTest, StoredCredentialForAnotherBackendShowsItsAccount) {
  // The stored apiUrl differs from the configured one. The account is still shown, but reach stays
  // kNoSignIn.
  shared::testing::WriteFile(
      dir_ / "credentials.json",
      R"({"method":"oauth","accessToken":"a","apiUrl":"https://elsewhere","account":"Ana"})");
  const auto cfg = ConfigFor("http://127.0.0.1:1", "");
  const Status s = CheckStatus(ctx_, cfg, Silent());
  EXPECT_EQ(s.reach, Status::Reach::kNoSignIn);
  EXPECT_EQ(Screen(s), Head(cfg, "Ana (saved, shared with zorv-mcp)") +
                           "  ZORV reachable  — (sign in first)\n");
}

TEST_F(CheckStatusTest, ServiceErrorShowsNoAndTheError) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(
      401,
      R"({"error":{"code":"credentials_rejected","message":"ZORV rejected the credentials."}})")));
  // These credentials have no account, so the row falls back to the method name "api_key".
  shared::testing::WriteFile(dir_ / "credentials.json", R"({"method":"api_key","apiKey":"k"})");
  const auto cfg = ConfigFor(server.URL(), "");
  const Status s = CheckStatus(ctx_, cfg, Silent());
  EXPECT_EQ(s.reach, Status::Reach::kNo);
  // The error keeps its api::Error type and the code from the 401 body.
  ASSERT_NE(As<api::Error>(s.error), nullptr);
  EXPECT_EQ(As<api::Error>(s.error)->code, "credentials_rejected");
  EXPECT_EQ(Screen(s),
            Head(cfg, "api_key (saved, shared with zorv-mcp)") + "  ZORV reachable  no\n");
}

TEST_F(CheckStatusTest, ReportNamesTheSiblingAndEndsInTheProgramsOwnFactOnceAnswered) {
  // Null data decodes to an empty ContextInfo, so an answered check adds no project or team rows.
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, R"({"data":null})")));
  shared::testing::WriteFile(dir_ / "credentials.json", R"({"method":"api_key","apiKey":"k"})");
  struct Case {
    std::string name, program, apiURL, wantSignIn, wantLast;
  };
  const Case cases[] = {
      {"zorv answered", "zorv", server.URL(), "api_key (saved, shared with zorv-mcp)", "Own"},
      {"zorv-mcp answered", "zorv-mcp", server.URL(), "api_key (saved, shared with zorv)", "Own"},
      {"no answer", "zorv-mcp", "http://127.0.0.1:1", "api_key (saved, shared with zorv)",
       "ZORV reachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cfg = ConfigFor(c.apiURL, "");
    const StatusReport r = ReportStatus(ctx_, cfg, c.program, Silent(), {"Own", "value"});
    EXPECT_EQ(r.program, c.program);
    ASSERT_GE(r.facts.size(), 3u);
    EXPECT_EQ(r.facts[2].value, c.wantSignIn);
    EXPECT_EQ(r.facts.back().label, c.wantLast);
  }
}

}  // namespace
}  // namespace zorv::command
