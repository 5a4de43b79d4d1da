/*
 * Table builds the nine global flag entries, GlobalFlags keeps one copy of them for the whole run,
 * and FindGlobalFlag searches that copy by flag spelling.
 */
#include "routes/global_flags.h"

#include <vector>

namespace zorv::routes {

namespace {

std::vector<GlobalFlag> Table() {
  // Order matters here: the four entries with inCommandHelp come first, and apiKey sets offered
  // false.
  return {
      {.param = {.name = "json",
                 .type = ParamType::kBool,
                 .help = "Print exactly what ZORV sent, one line, for scripts and jq."},
       .inCommandHelp = true},
      {.param = {.name = "projectId",
                 .help = "Act on this project just for this command, without moving your "
                         "cursor."},
       .inCommandHelp = true},
      {.param = {.name = "apiUrl", .help = "Point at a different ZORV."},
       .env = "ZORV_API_URL",
       .inCommandHelp = true},
      {.param = {.name = "verbose",
                 .type = ParamType::kBool,
                 .help = "Show the extra detail behind an error."},
       .inCommandHelp = true},
      {.param = {.name = "appUrl", .help = "Point the browser sign-in at a different web app."},
       .env = "ZORV_APP_URL"},
      {.param = {.name = "configDir",
                 .help = "Keep the settings and the saved sign-in in this folder."},
       .env = "ZORV_CONFIG_DIR"},
      {.param = {.name = "logLevel",
                 .enumValues = {"error", "warn", "info", "debug"},
                 .help = "How much diagnostic detail to log."},
       .env = "ZORV_LOG_LEVEL"},
      {.param = {.name = "mode",
                 .enumValues = {"local", "production"},
                 .help = "Which ZORV to talk to."},
       .env = "ZORV_MODE"},
      {.param = {.name = "apiKey",
                 .type = ParamType::kBool,
                 .help = "Sign in with a key you paste instead of the browser."},
       .offered = false},
  };
}

}  // namespace

std::span<const GlobalFlag> GlobalFlags() {
  // The function-local static keeps the vector alive for the rest of the run, so returned spans
  // and pointers stay valid.
  static const std::vector<GlobalFlag> kAll = Table();
  return kAll;
}

const GlobalFlag* FindGlobalFlag(std::string_view flag) {
  for (const auto& g : GlobalFlags()) {
    // Compares against Flag(), not the raw name, and returns the first match.
    if (g.param.Flag() == flag) return &g;
  }
  return nullptr;
}

}  // namespace zorv::routes
