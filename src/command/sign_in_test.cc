/*
 * Runs VerifyAndSave against a local fault server with its config in a temporary directory. The
 * tests check that an accepted key is sent in the one request it makes and saved with mode 0600,
 * that a rejected key leaves the earlier file unchanged, and that an unknown method sends no
 * request.
 */
#include "command/sign_in.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../tests/support/fault_server.h"
#include "api/envelope.h"
#include "support/testutil.h"

namespace zorv::command {
namespace {

class VerifyAndSaveTest : public ::testing::Test {
 protected:
  // All paths sit under the temporary directory, so the tests never touch real settings.
  config::Config ConfigFor(const std::string& apiURL) {
    config::Config cfg;
    cfg.mode = "production";
    cfg.apiUrl = apiURL;
    cfg.configDir = dir_ / "settings";
    cfg.credentialsPath = dir_ / "settings/credentials.json";
    cfg.userAgent = "zorv/0.1.0";
    return cfg;
  }

  shared::testing::TempDir dir_;
  Context ctx_;
};

TEST_F(VerifyAndSaveTest, SavesWhatTheServiceAccepted) {
  // The server answers every request with 200 and an empty data object.
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, R"({"data":{}})")));
  const auto cfg = ConfigFor(server.URL());
  Err e = VerifyAndSave(ctx_, cfg, {.method = "api_key", .apiKey = "k2", .apiUrl = "u"}, Silent());
  ASSERT_FALSE(e) << e.Message();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].target, "/v1/context");
  EXPECT_EQ(server.Requests()[0].Header("x-api-key"), "k2");
  const std::string saved = shared::testing::ReadFile(cfg.credentialsPath);
  EXPECT_NE(saved.find("\"apiKey\": \"k2\""), std::string::npos) << saved;
  struct stat st {};
  ASSERT_EQ(::stat(cfg.credentialsPath.c_str(), &st), 0);
  // Only the permission bits are compared: owner read and write, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VerifyAndSaveTest, RejectedCredentialLeavesTheOldFile) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(
      401, R"({"error":{"code":"credentials_rejected","message":"ZORV rejected the key."}})")));
  const auto cfg = ConfigFor(server.URL());
  ::mkdir(cfg.configDir.c_str(), 0700);
  const std::string old = R"({"method":"api_key","apiKey":"old"})";
  shared::testing::WriteFile(cfg.credentialsPath, old);
  Err e = VerifyAndSave(ctx_, cfg, {.method = "api_key", .apiKey = "bad"}, Silent());
  ASSERT_TRUE(e);
  ASSERT_NE(As<api::Error>(e), nullptr);
  EXPECT_EQ(As<api::Error>(e)->code, "credentials_rejected");
  EXPECT_EQ(shared::testing::ReadFile(cfg.credentialsPath), old);
}

TEST_F(VerifyAndSaveTest, UnknownMethodSendsNothing) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, "{}")));
  // ProviderFor refuses the method before any request, so the server sees nothing.
  Err e = VerifyAndSave(ctx_, ConfigFor(server.URL()), {.method = "magic"}, Silent());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "unknown credential method \"magic\"");
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace zorv::command
