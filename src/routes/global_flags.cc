#include "routes/global_flags.h"

#include <vector>

namespace zorv::routes {

namespace {

std::vector<GlobalFlag> table() {
  return {
      {.Param = {.Name = "json",
                 .Type = ParamType::Bool,
                 .Help = "Print exactly what ZORV sent, one line, for scripts and jq."},
       .InCommandHelp = true},
      {.Param = {.Name = "projectId",
                 .Help = "Act on this project just for this command, without moving your "
                         "cursor."},
       .InCommandHelp = true},
      {.Param = {.Name = "apiUrl", .Help = "Point at a different ZORV."},
       .Env = "ZORV_API_URL",
       .InCommandHelp = true},
      {.Param = {.Name = "verbose",
                 .Type = ParamType::Bool,
                 .Help = "Show the extra detail behind an error."},
       .InCommandHelp = true},
      {.Param = {.Name = "appUrl", .Help = "Point the browser sign-in at a different web app."},
       .Env = "ZORV_APP_URL"},
      {.Param = {.Name = "configDir",
                 .Help = "Keep the settings and the saved sign-in in this folder."},
       .Env = "ZORV_CONFIG_DIR"},
      {.Param = {.Name = "logLevel",
                 .Enum = {"error", "warn", "info", "debug"},
                 .Help = "How much diagnostic detail to log."},
       .Env = "ZORV_LOG_LEVEL"},
      {.Param = {.Name = "mode", .Enum = {"local", "production"}, .Help = "Which ZORV to talk to."},
       .Env = "ZORV_MODE"},
      {.Param = {.Name = "apiKey",
                 .Type = ParamType::Bool,
                 .Help = "Sign in with a key you paste instead of the browser."},
       .Offered = false},
  };
}

}  // namespace

std::span<const GlobalFlag> GlobalFlags() {
  static const std::vector<GlobalFlag> all = table();
  return all;
}

const GlobalFlag* FindGlobalFlag(std::string_view flag) {
  for (const auto& g : GlobalFlags()) {
    if (g.Param.Flag() == flag) return &g;
  }
  return nullptr;
}

}  // namespace zorv::routes
