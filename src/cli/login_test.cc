/*
 * Tests the terminal sign-in helpers ReadWord and verifyAndSave. ReadWord is fed through a pipe
 * and must return the trimmed single word of the first line, or an empty string for blank,
 * multi-word, empty or overlong input. A cancelled context must end a blocked read with
 * ErrCancelled. The verifyAndSave cases run against a local fault server and check the request
 * sent, the saved file and its mode, and what reaches the error stream.
 */
#include "cli/login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../../tests/support/fault_server.h"
#include "api/envelope.h"
#include "support/testutil.h"

namespace zorv::cli {
namespace {

using Stream = shared::testing::MemStream;

// The word read from a pipe that carries `input` and is then closed.
Result<std::string> wordFrom(const Context& ctx, const std::string& input) {
  // fds[0] is the read end and fds[1] the write end. A failed pipe comes back as an error rather
  // than an assertion, since this helper returns a Result.
  int fds[2];
  if (::pipe(fds) != 0) return NewErr("pipe");
  // A writer of its own: the input may be more than the pipe holds.
  std::thread writer([&] {
    (void)!::write(fds[1], input.data(), input.size());
    ::close(fds[1]);
  });
  // ReadWord sees end of input once the writer closes fds[1], so the inputs with no line end, or
  // no text at all, still return.
  auto got = ReadWord(ctx, fds[0]);
  ::close(fds[0]);
  // The join comes before returning, so `input` and fds, which the lambda holds by reference,
  // outlive its write.
  writer.join();
  return got;
}

TEST(ReadWordTest, TakesTheSingleWordOfTheFirstLine) {
  struct Case {
    std::string name, input, want;
  };
  // The overlong case is 70000 bytes followed by a line end, and it is why the writer runs on its
  // own thread. It is expected to yield "" rather than an error.
  const Case cases[] = {
      {"key", "zsk_123\n", "zsk_123"},
      {"surrounding blanks", " \tzsk_123  \n", "zsk_123"},
      {"windows line end", "zsk_123\r\n", "zsk_123"},
      {"no line end", "zsk_123", "zsk_123"},
      {"only the first line", "zsk_1\nzsk_2\n", "zsk_1"},
      {"empty line", "\n", ""},
      {"blank line", "   \n", ""},
      {"two words", "zsk 123\n", ""},
      {"nothing", "", ""},
      {"overlong", std::string(70000, 'k') + "\n", ""},
  };
  Context ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reads without error; a refused line shows up only as an empty word.
    auto got = wordFrom(ctx, c.input);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

// The write end stays open and nothing is written, so ReadWord would wait forever; only the Cancel
// from the other thread after 50 ms ends it.
TEST(ReadWordTest, InterruptEndsTheWait) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Context ctx;
  std::thread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ctx.Cancel();
  });
  auto got = ReadWord(ctx, fds[0]);
  interrupt.join();
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrCancelled));
}

class VerifyAndSaveTest : public ::testing::Test {
 protected:
  config::Config configFor(const std::string& apiURL) {
    config::Config cfg;
    cfg.Mode = "production";
    cfg.APIURL = apiURL;
    // The settings directory is not created by the fixture; the first save test passes without it,
    // so verifyAndSave makes the path it writes to.
    cfg.ConfigDir = dir_ / "settings";
    cfg.CredentialsPath = dir_ / "settings/credentials.json";
    cfg.UserAgent = "zorv/0.1.0";
    return cfg;
  }

  shared::testing::TempDir dir_;
  Context ctx_;
  Stream out_, err_;
  ui::Writer w_{.out = out_.f, .err = err_.f};
};

TEST_F(VerifyAndSaveTest, SavesWhatTheServiceAccepted) {
  // The server answers every request with 200 and an empty data object.
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, R"({"data":{}})")));
  const auto cfg = configFor(server.URL());
  Err e = verifyAndSave(ctx_, w_, cfg, {.Method = "api_key", .APIKey = "k2", .APIURL = "u"});
  ASSERT_FALSE(e) << e.Message();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].target, "/v1/context");
  // Exactly one request is expected: GET /v1/context carrying the key in the x-api-key header.
  EXPECT_EQ(server.Requests()[0].Header("x-api-key"), "k2");
  const std::string saved = shared::testing::ReadFile(cfg.CredentialsPath);
  EXPECT_NE(saved.find("\"apiKey\": \"k2\""), std::string::npos) << saved;
  struct stat st {};
  ASSERT_EQ(::stat(cfg.CredentialsPath.c_str(), &st), 0);
  // The saved credentials must be readable and writable by the owner only (mode 0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(err_.text(), "\n  ✓ Signed in. Saved to " + cfg.CredentialsPath +
                             "\n    This signs in zorv-mcp too — they share it.\n\n");
}

TEST_F(VerifyAndSaveTest, RejectedCredentialLeavesTheOldFile) {
  // A 401 with an error envelope must surface as an api::Error with the service's code, leave the
  // old file byte for byte, and print nothing.
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(
      401, R"({"error":{"code":"credentials_rejected","message":"ZORV rejected the key."}})")));
  const auto cfg = configFor(server.URL());
  ::mkdir(cfg.ConfigDir.c_str(), 0700);
  const std::string old = R"({"method":"api_key","apiKey":"old"})";
  shared::testing::WriteFile(cfg.CredentialsPath, old);
  Err e = verifyAndSave(ctx_, w_, cfg, {.Method = "api_key", .APIKey = "bad"});
  ASSERT_TRUE(e);
  ASSERT_NE(As<api::Error>(e), nullptr);
  EXPECT_EQ(As<api::Error>(e)->Code, "credentials_rejected");
  EXPECT_EQ(shared::testing::ReadFile(cfg.CredentialsPath), old);
  EXPECT_EQ(err_.text(), "");
}

TEST_F(VerifyAndSaveTest, UnknownMethodSendsNothing) {
  faults::FaultServer server(faults::FaultServer::Answer(faults::Reply(200, "{}")));
  // An unknown method is refused before any request reaches the server.
  Err e = verifyAndSave(ctx_, w_, configFor(server.URL()), {.Method = "magic"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "unknown credential method \"magic\"");
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace zorv::cli
