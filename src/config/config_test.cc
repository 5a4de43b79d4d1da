#include "config/config.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace zorv::config {
namespace {

using shared::testing::EnvGuard;

TEST(ToolConfigTest, AnnouncesTheVersionAndLeavesSwitchesEmpty) {
  EnvGuard env({"ZORV_MODE", "ZORV_API_URL", "ZORV_APP_URL", "ZORV_CONFIG_DIR", "ZORV_API_KEY"});
  env.Set("ZORV_API_URL", "http://127.0.0.1:4000/");
  auto cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->UserAgent, "zorv/0.1.0");
  EXPECT_EQ(cfg->APIBase(), "http://127.0.0.1:4000");
  EXPECT_EQ(cfg->ProjectID, "");
  EXPECT_FALSE(cfg->JSON);
  EXPECT_FALSE(cfg->Verbose);
}

TEST(ToolConfigTest, LoadErrorsPassThroughUnchanged) {
  EnvGuard env({"ZORV_MODE", "ZORV_API_URL", "ZORV_APP_URL", "ZORV_CONFIG_DIR", "ZORV_API_KEY"});
  env.Set("ZORV_API_URL", "http://192.168.1.10");
  auto direct = shared::Load("zorv/0.1.0");
  auto tool = Load();
  ASSERT_FALSE(direct);
  ASSERT_FALSE(tool);
  EXPECT_EQ(tool.error().Message(), direct.error().Message());
  ASSERT_EQ(tool.error().node()->causes().size(), 1u) << "the check's error stays reachable";
}

}  // namespace
}  // namespace zorv::config
