/*
 * Tests that Load gives each program its own User-Agent and keeps the shared settings. The
 * switches are left at their defaults, and errors from the shared load come through unchanged.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace zorv::config {
namespace {

using shared::testing::EnvGuard;

TEST(ToolConfigTest, EachProgramAnnouncesItselfAndLeavesSwitchesEmpty) {
  EnvGuard env({"ZORV_MODE", "ZORV_API_URL", "ZORV_APP_URL", "ZORV_CONFIG_DIR", "ZORV_API_KEY",
                "ZORV_LOG_LEVEL"});
  env.Set("ZORV_API_URL", "http://127.0.0.1:4000/");
  env.Set("ZORV_LOG_LEVEL", "warn");
  for (std::string_view program : {"zorv", "zorv-mcp"}) {
    SCOPED_TRACE(program);
    auto cfg = Load(program);
    ASSERT_TRUE(cfg) << cfg.error().Message();
    EXPECT_EQ(cfg->userAgent, std::string(program) + "/0.1.0");
    // The URL was given with a trailing slash; APIBase returns apiUrl as loaded, and here it comes
    // back without one.
    EXPECT_EQ(cfg->APIBase(), "http://127.0.0.1:4000");
    EXPECT_EQ(cfg->logLevel, "warn");
    EXPECT_EQ(cfg->projectId, "");
    EXPECT_FALSE(cfg->jsonMode);
    EXPECT_FALSE(cfg->verbose);
  }
}

TEST(ToolConfigTest, LoadErrorsPassThroughUnchanged) {
  EnvGuard env({"ZORV_MODE", "ZORV_API_URL", "ZORV_APP_URL", "ZORV_CONFIG_DIR", "ZORV_API_KEY"});
  // With this URL both loads are asserted to fail. The tool's error must have the same message as
  // the shared load's error and exactly one cause.
  env.Set("ZORV_API_URL", "http://192.168.1.10");
  auto direct = shared::Load("zorv/0.1.0");
  auto tool = Load("zorv");
  ASSERT_FALSE(direct);
  ASSERT_FALSE(tool);
  EXPECT_EQ(tool.error().Message(), direct.error().Message());
  ASSERT_EQ(tool.error().Node()->Causes().size(), 1u) << "the check's error stays reachable";
}

}  // namespace
}  // namespace zorv::config
