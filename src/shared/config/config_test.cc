#include "shared/config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>

#include "support/testutil.h"

namespace zorv::shared {
namespace {

using testing::EnvGuard;

const std::vector<std::string> kVars = {"ZORV_MODE",
                                        "ZORV_API_URL",
                                        "ZORV_APP_URL",
                                        "ZORV_CONFIG_DIR",
                                        "ZORV_API_KEY",
                                        "HOME",
                                        "SSL_CERT_FILE",
                                        "SSL_CERT_DIR",
                                        "ZORV_TEST_TIME_LIMIT_MS",
                                        "ZORV_TEST_CALL_LIMIT_MS"};
constexpr char kHome[] = "/home/tester";

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf);
}

Result<Config> LoadWith(const std::map<std::string, std::string>& env) {
  EnvGuard guard(kVars);
  guard.Set("HOME", kHome);
  for (const auto& [k, v] : env) guard.Set(k, v);
  return Load("zorv-test/1");
}

TEST(LoadTest, NothingSetMeansLocalModeAndHomeSettings) {
  auto cfg = LoadWith({});
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->mode, "local");
  EXPECT_EQ(cfg->apiUrl, "http://localhost:9112");
  EXPECT_EQ(cfg->appUrl, "http://localhost:9111");
  EXPECT_EQ(cfg->configDir, "/home/tester/.zorv");
  EXPECT_EQ(cfg->credentialsPath, "/home/tester/.zorv/credentials.json");
  EXPECT_EQ(cfg->homeDir, "/home/tester");
  EXPECT_EQ(cfg->envApiKey, "");
  EXPECT_EQ(cfg->userAgent, "zorv-test/1");
  EXPECT_TRUE(cfg->IsLocal());
}

TEST(LoadTest, Modes) {
  struct Case {
    std::string name, mode, wantMode, wantErr;
  };
  const Case cases[] = {
      {"mixed case with spaces", "  Production \t", "production", ""},
      {"lower case local", "local", "local", ""},
      {"blank counts as unset", "   ", "local", ""},
      {"unknown", "staging", "", "Unknown ZORV_MODE \"staging\". Valid modes: local, production."},
      {"unknown keeps case, loses spaces", "  StaGing ", "",
       "Unknown ZORV_MODE \"StaGing\". Valid modes: local, production."},
      {"quote is escaped", "a\"b", "",
       "Unknown ZORV_MODE \"a\\\"b\". Valid modes: local, production."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = LoadWith({{"ZORV_MODE", c.mode}});
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(cfg);
      EXPECT_EQ(cfg.error().Message(), c.wantErr);
      continue;
    }
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->mode, c.wantMode);
  }
}

TEST(LoadTest, ProductionDefaultsAreHTTPSAndPairAPIWithApp) {
  auto cfg = LoadWith({{"ZORV_MODE", "production"}});
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_FALSE(cfg->IsLocal());
  EXPECT_EQ(cfg->apiUrl.rfind("https://api.", 0), 0u) << cfg->apiUrl;
  std::string app = cfg->apiUrl;
  app.replace(0, std::string("https://api.").size(), "https://app.");
  EXPECT_EQ(cfg->appUrl, app);
  EXPECT_NE(cfg->apiUrl.back(), '/');
}

TEST(LoadTest, Endpoints) {
  const std::string cleartext =
      " — ZORV credentials must not be sent in cleartext.\n"
      "Use https://, or a loopback address (localhost / 127.0.0.1) for local development";
  const std::string notURL =
      " is not a valid URL. Use https://host or, for local development, http://localhost:PORT";
  const std::string notHTTPS =
      " must use https:// (or http:// to a loopback address for local development)";
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string wantAPI, wantApp, wantErr = {};
  };
  const Case cases[] = {
      {"developer API derives its web app",
       {{"ZORV_API_URL", "http://localhost:3080/"}},
       "http://localhost:3080",
       "http://localhost:3000"},
      {"api host derives app host",
       {{"ZORV_API_URL", "https://api.example.com"}},
       "https://api.example.com",
       "https://app.example.com"},
      {"API set to the local default derives itself, not the local web app",
       {{"ZORV_API_URL", "http://localhost:9112"}},
       "http://localhost:9112",
       "http://localhost:9112"},
      {"web app alone keeps the default API",
       {{"ZORV_APP_URL", "https://web.example.com"}},
       "http://localhost:9112",
       "https://web.example.com"},
      {"web app wins over derivation",
       {{"ZORV_API_URL", "https://api.example.com"}, {"ZORV_APP_URL", "https://www.example.com/"}},
       "https://api.example.com",
       "https://www.example.com"},
      {"trailing slashes go before deriving",
       {{"ZORV_API_URL", "https://host///"}},
       "https://host",
       "https://host"},
      {"surrounding space is trimmed",
       {{"ZORV_API_URL", "  https://api.example.com/ \n"}},
       "https://api.example.com",
       "https://app.example.com"},
      {"blank API counts as unset",
       {{"ZORV_API_URL", "  "}},
       "http://localhost:9112",
       "http://localhost:9111"},
      {"any 127/8 address",
       {{"ZORV_API_URL", "http://127.0.0.5:8080"}},
       "http://127.0.0.5:8080",
       "http://127.0.0.5:8080"},
      {"bracketed ::1",
       {{"ZORV_API_URL", "http://[::1]:9112"}},
       "http://[::1]:9112",
       "http://[::1]:9112"},
      {"long form of ::1",
       {{"ZORV_API_URL", "http://[0:0:0:0:0:0:0:1]:9112/v"}},
       "http://[0:0:0:0:0:0:0:1]:9112/v",
       "http://[0:0:0:0:0:0:0:1]:9112/v"},
      {"IPv4-mapped loopback",
       {{"ZORV_API_URL", "http://[::ffff:127.0.0.1]"}},
       "http://[::ffff:127.0.0.1]",
       "http://[::ffff:127.0.0.1]"},
      {"short form of 127.0.0.1",
       {{"ZORV_API_URL", "http://127.1:9112"}},
       "http://127.1:9112",
       "http://127.1:9112"},
      {"loopback with an IPv6 zone",
       {{"ZORV_API_URL", "http://[::1%25lo]:9112"}},
       "http://[::1%25lo]:9112",
       "http://[::1%25lo]:9112"},
      {"localhost ignores case",
       {{"ZORV_API_URL", "http://LocalHost:1"}},
       "http://LocalHost:1",
       "http://LocalHost:1"},
      {"scheme ignores case",
       {{"ZORV_API_URL", "HTTPS://api.example.com"}},
       "HTTPS://api.example.com",
       "HTTPS://app.example.com"},
      {"production mode may use a loopback API",
       {{"ZORV_MODE", "production"}, {"ZORV_API_URL", "http://localhost:9112"}},
       "http://localhost:9112",
       "http://localhost:9112"},
      {"private address over http",
       {{"ZORV_API_URL", "http://192.168.1.10"}},
       "",
       "",
       "ZORV_API_URL: refusing to use http://192.168.1.10" + cleartext},
      {"name that only looks local",
       {{"ZORV_API_URL", "http://localhost.evil.example"}},
       "",
       "",
       "ZORV_API_URL: refusing to use http://localhost.evil.example" + cleartext},
      {"loopback in the user part",
       {{"ZORV_API_URL", "http://localhost@192.168.1.10:9112"}},
       "",
       "",
       "ZORV_API_URL: refusing to use http://***@192.168.1.10:9112" + cleartext},
      {"loopback after the fragment",
       {{"ZORV_API_URL", "http://10.0.0.1#@localhost"}},
       "",
       "",
       "ZORV_API_URL: refusing to use http://10.0.0.1#@localhost" + cleartext},
      {"IPv6 that is not loopback",
       {{"ZORV_API_URL", "http://[::2]:9112"}},
       "",
       "",
       "ZORV_API_URL: refusing to use http://[::2]:9112" + cleartext},
      {"other scheme",
       {{"ZORV_API_URL", "ftp://host"}},
       "",
       "",
       "ZORV_API_URL: \"ftp://host\"" + notHTTPS},
      {"no scheme",
       {{"ZORV_API_URL", "localhost:9112"}},
       "",
       "",
       "ZORV_API_URL: \"localhost:9112\"" + notURL},
      {"no host", {{"ZORV_API_URL", "http://"}}, "", "", "ZORV_API_URL: \"http:\"" + notURL},
      {"port that is not a number",
       {{"ZORV_API_URL", "http://127.0.0.1:abc"}},
       "",
       "",
       "ZORV_API_URL: \"http://127.0.0.1:abc\"" + notURL},
      {"port past 65535",
       {{"ZORV_API_URL", "http://localhost:91120"}},
       "",
       "",
       "ZORV_API_URL: \"http://localhost:91120\"" + notURL},
      {"host with a character no host name has",
       {{"ZORV_API_URL", "https://api$.example.com"}},
       "",
       "",
       "ZORV_API_URL: \"https://api$.example.com\"" + notURL},
      {"two user parts",
       {{"ZORV_API_URL", "http://localhost@evil.example@127.0.0.1"}},
       "",
       "",
       "ZORV_API_URL: \"http://***@127.0.0.1\"" + notURL},
      {"space inside the host",
       {{"ZORV_API_URL", "https://exa mple.com"}},
       "",
       "",
       "ZORV_API_URL: \"https://exa mple.com\"" + notURL},
      {"unclosed bracket",
       {{"ZORV_API_URL", "http://[::1:9112"}},
       "",
       "",
       "ZORV_API_URL: \"http://[::1:9112\"" + notURL},
      {"web app checked too",
       {{"ZORV_APP_URL", "http://10.1.2.3:9111"}},
       "",
       "",
       "ZORV_APP_URL: refusing to use http://10.1.2.3:9111" + cleartext},
      {"the API is checked before the web app",
       {{"ZORV_API_URL", "gopher://api.example.com"}, {"ZORV_APP_URL", "ftp://x"}},
       "",
       "",
       "ZORV_API_URL: \"gopher://api.example.com\"" + notHTTPS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = LoadWith(c.env);
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(cfg);
      EXPECT_EQ(cfg.error().Message(), c.wantErr);
      continue;
    }
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->apiUrl, c.wantAPI);
    EXPECT_EQ(cfg->appUrl, c.wantApp);
  }
}

TEST(LoadTest, RejectedURLKeepsTheCheckErrorReachable) {
  auto cfg = LoadWith({{"ZORV_API_URL", "http://192.168.1.10"}});
  ASSERT_FALSE(cfg);
  ASSERT_EQ(cfg.error().Node()->Causes().size(), 1u);
  EXPECT_EQ(cfg.error().Node()->Causes()[0].Message().rfind("refusing to use", 0), 0u);
}

TEST(LoadTest, SettingsFolder) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string wantDir;
  };
  const Case cases[] = {
      {"tilde alone", {{"ZORV_CONFIG_DIR", "~"}}, kHome},
      {"tilde slash", {{"ZORV_CONFIG_DIR", " ~/cfg/zorv/ "}}, "/home/tester/cfg/zorv"},
      {"tilde and a name stays", {{"ZORV_CONFIG_DIR", "~other"}}, Cwd() + "/~other"},
      {"tilde and a backslash stays", {{"ZORV_CONFIG_DIR", "~\\x"}}, Cwd() + "/~\\x"},
      {"absolute is cleaned", {{"ZORV_CONFIG_DIR", "/srv//zorv/../conf/./"}}, "/srv/conf"},
      {"relative is made absolute", {{"ZORV_CONFIG_DIR", "settings/../conf"}}, Cwd() + "/conf"},
      {"no home folder leaves the tilde",
       {{"HOME", ""}, {"ZORV_CONFIG_DIR", "~/x"}},
       Cwd() + "/~/x"},
      {"no home folder and the default", {{"HOME", ""}}, Cwd() + "/~/.zorv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = LoadWith(c.env);
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->configDir, c.wantDir);
    EXPECT_EQ(cfg->credentialsPath, c.wantDir + "/credentials.json");
  }
  auto unset = LoadWith({{"HOME", ""}});
  ASSERT_TRUE(unset) << unset.error().Message();
  EXPECT_EQ(unset->homeDir, "");
}

TEST(LoadTest, APIKeyIsTrimmed) {
  auto cfg = LoadWith({{"ZORV_API_KEY", "  zk_123 \n"}});
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->envApiKey, "zk_123");
}

// Every request's transport settings come from the configuration: the CA settings, and the
// time limit the fault tests replace (anything but a whole number above zero leaves it alone),
// and zorv-mcp's whole-call limit, read the same way.
TEST(LoadTest, TransportOptions) {
  struct Case {
    std::string limit;
    std::optional<std::chrono::milliseconds> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"1500", std::chrono::milliseconds(1500)},
      {" 1 ", std::chrono::milliseconds(1)},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"2s", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto cfg = LoadWith({{"ZORV_TEST_TIME_LIMIT_MS", c.limit},
                         {"ZORV_TEST_CALL_LIMIT_MS", c.limit},
                         {"SSL_CERT_FILE", "/ca/bundle.pem"},
                         {"SSL_CERT_DIR", "/ca/dir"}});
    ASSERT_TRUE(cfg) << cfg.error().Message();
    const http::Options opts = TransportOptions(*cfg);
    EXPECT_EQ(opts.caFile, "/ca/bundle.pem");
    EXPECT_EQ(opts.caDir, "/ca/dir");
    EXPECT_EQ(opts.timeLimit, c.want);
    EXPECT_EQ(cfg->testCallLimit, c.want);
  }
}

// A secret put in a setting's place is never part of the message about that setting; other
// values are still shown, so that a typing mistake can be seen.
TEST(LoadTest, SecretsAreNeverEchoed) {
  struct Case {
    std::string name, var, value, secret, want;  // want: a piece of the message
  };
  const Case cases[] = {
      {"a key as the mode", "ZORV_MODE", "zsk_ENVKEY_SECRET", "ENVKEY_SECRET",
       "ZORV_MODE holds what looks like a key, not a mode"},
      {"a token as the mode", "ZORV_MODE", "f702c5e5a91b4c0e8d7f6a5b", "f702c5e5",
       "ZORV_MODE holds what looks like a key"},
      {"a key as the API URL", "ZORV_API_URL", "zsk_ENVKEY_SECRET", "ENVKEY_SECRET",
       "ZORV_API_URL: this holds what looks like a key, not a URL"},
      {"a key as the web app's URL", "ZORV_APP_URL", "ZSK_ENVKEY_SECRET", "ENVKEY_SECRET",
       "ZORV_APP_URL: this holds what looks like a key"},
      {"a password in a cleartext URL", "ZORV_API_URL", "http://u:URLPW_SECRET@192.168.1.10",
       "URLPW_SECRET", "refusing to use http://***@192.168.1.10 "},
      {"a password in a URL of another scheme", "ZORV_API_URL", "ftp://u:URLPW_SECRET@host",
       "URLPW_SECRET", "\"ftp://***@host\" must use https://"},
      {"a password in a text that is no URL", "ZORV_API_URL", "u:URLPW_SECRET@host:9112",
       "URLPW_SECRET", "\"***@host:9112\" is not a valid URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = LoadWith({{c.var, c.value}});
    ASSERT_FALSE(cfg);
    const std::string said = cfg.error().Message();
    EXPECT_NE(said.find(c.want), std::string::npos) << said;
    EXPECT_EQ(said.find(c.secret), std::string::npos) << said;
  }
}

TEST(ShownURLTest, MasksWhatComesBeforeTheHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://u:pw@api.example.com/v1", "https://***@api.example.com/v1"},
      {"https://token@api.example.com", "https://***@api.example.com"},
      {"https://a@b:pw@host", "https://***@host"},
      {"https://api.example.com/v1?x=a@b", "https://api.example.com/v1?x=a@b"},
      {"https://api.example.com/users/@me", "https://api.example.com/users/@me"},
      {"http://localhost:9112", "http://localhost:9112"},
      {"localhost:9112", "localhost:9112"},
      {"u:pw@host", "***@host"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(ShownURL(in), want);
  }
}

TEST(LooksLikeSecretTest, KeysAndTokensButNotSettings) {
  const std::pair<std::string, bool> cases[] = {
      {"zsk_x", true},
      {"ZSK_live_0123", true},
      {"f702c5e5a91b4c0e8d7f6a5b", true},
      {"sk-proj-AbCdEf0123456789xyz", true},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc123", true},
      {"staging", false},
      {"production", false},
      {"nonsense", false},
      {"localhost:9112", false},
      {"http://192.168.1.10", false},
      {"https://api.example.com:8443/v1", false},
      {"abcdefghijklmnopqrstuvwxyz", false},
      {"two words 0123456789 0123456789", false},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(LooksLikeSecret(in), want);
  }
}

TEST(UnreachableHintTest, OnlyLocalModeHasOne) {
  Config local;
  local.mode = "local";
  // The folder of the checkout is a build setting; everything around it is fixed.
  const std::string hint = UnreachableHint(local);
  const std::string head =
      "\nYou are in local mode, which expects the internal webapp to be running:\n    cd ";
  const std::string tail =
      " && just run\n"
      "\n"
      "Then try again. To use the real backend instead:\n"
      "    zorv-mcp login --mode production\n";
  ASSERT_GT(hint.size(), head.size() + tail.size());
  EXPECT_EQ(hint.substr(0, head.size()), head);
  EXPECT_EQ(hint.substr(hint.size() - tail.size()), tail);
  EXPECT_EQ(hint.substr(head.size(), hint.size() - head.size() - tail.size()).find('\n'),
            std::string::npos);
  Config production;
  production.mode = "production";
  EXPECT_EQ(UnreachableHint(production), "");
}

}  // namespace
}  // namespace zorv::shared
