#include "mcp/client_config.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json_text.h"
#include "base/syntax_error.h"
#include "shared/config/config.h"

namespace zorv::mcp {

namespace {

using Ordered = nlohmann::ordered_json;
// Every text is checked before it is written; should one slip past, it is written mangled
// rather than ending the program.
constexpr auto kReplace = Ordered::error_handler_t::replace;

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

std::vector<std::string> ArgsOf(const Options& o) {
  const Selection& s = o.selection;
  std::vector<std::string> a;
  if (s.discover) a.push_back("--discover");
  if (!s.toolsets.empty()) a.insert(a.end(), {"--toolsets", Joined(s.toolsets)});
  if (!s.tools.empty()) a.insert(a.end(), {"--tools", Joined(s.tools)});
  if (s.readOnly) a.push_back("--read-only");
  // --ask credits offers the spending tools by itself.
  if (s.allowCredits && !s.askCredits) a.push_back("--allow-credits");
  if (s.askCredits || s.askDestructive) {
    std::vector<std::string> kinds;
    if (s.askCredits) kinds.emplace_back("credits");
    if (s.askDestructive) kinds.emplace_back("destructive");
    a.insert(a.end(), {"--ask", Joined(kinds)});
  }
  if (s.maxCredits) a.insert(a.end(), {"--max-credits", std::to_string(*s.maxCredits)});
  if (!o.uploadRoot.empty()) a.insert(a.end(), {"--upload-root", Absolute(o.uploadRoot)});
  if (!o.downloadRoot.empty()) a.insert(a.end(), {"--download-root", Absolute(o.downloadRoot)});
  if (!o.projectID.empty()) a.insert(a.end(), {"--project-id", o.projectID});
  return a;
}

// Only what steers where zorv-mcp points and where it keeps the sign-in; the key stays in the
// credentials file, which zorv-mcp reads itself.
Ordered EnvOf(const config::Config& cfg) {
  Ordered env = Ordered::object();
  if (cfg.backendFrom == "ZORV_MODE") {
    env["ZORV_MODE"] = cfg.mode;
  } else if (!cfg.backendFrom.empty()) {
    // A password in the URL is a secret like a key: it stays out of what is printed, and the
    // header says to put it back by hand.
    env["ZORV_API_URL"] = shared::ShownURL(cfg.apiUrl);
    if (cfg.backendFrom == "ZORV_APP_URL") env["ZORV_APP_URL"] = shared::ShownURL(cfg.appUrl);
  }
  if (cfg.homeDir.empty() || cfg.configDir != cfg.homeDir + "/.zorv") {
    env["ZORV_CONFIG_DIR"] = cfg.configDir;
  }
  return env;
}

std::string Toml(const std::string& program, const std::vector<std::string>& args,
                 const Ordered& env) {
  // A JSON string is a TOML basic string: the same quotes and escapes.
  std::string out =
      "[mcp_servers.zorv]\ncommand = " + Ordered(program).dump(-1, ' ', false, kReplace) +
      "\nargs = [";
  for (size_t i = 0; i < args.size(); ++i)
    out += (i ? ", " : "") + Ordered(args[i]).dump(-1, ' ', false, kReplace);
  out += "]\n";
  if (!env.empty()) {
    out += "env = { ";
    bool first = true;
    for (const auto& [k, v] : env.items()) {
      out += (first ? "" : ", ") + k + " = " + v.dump(-1, ' ', false, kReplace);
      first = false;
    }
    out += " }\n";
  }
  return out;
}

// What a configuration block would carry, each with the name it goes by, so that text JSON
// cannot hold is refused by name instead of ending the program.
Err CheckText(const std::string& path, const std::vector<std::string>& args, const Ordered& env) {
  auto refuse = [](const std::string& what) {
    return NewSyntaxError(
        fmt::format("{} isn't valid UTF-8, so no client's configuration can carry it.", what),
        "Give a path or value in UTF-8 text: rename the folder, or pick another.");
  };
  if (!IsUTF8(path)) return refuse("The path of zorv-mcp");
  for (size_t i = 0; i < args.size(); ++i) {
    if (IsUTF8(args[i])) continue;
    return refuse(i > 0 && args[i - 1].compare(0, 2, "--") == 0
                      ? fmt::format("The value of {}", args[i - 1])
                      : fmt::format("The flag {}", Quote(args[i])));
  }
  for (const auto& [k, v] : env.items()) {
    if (!IsUTF8(v.get<std::string>())) return refuse(fmt::format("The setting {}", k));
  }
  return {};
}

}  // namespace

Result<std::string> ClientConfig(const Options& o, const config::Config& cfg,
                                 std::string_view program, bool fromSignIn) {
  const std::string path(program);
  const auto args = ArgsOf(o);
  Ordered env = EnvOf(cfg);
  if (Err e = CheckText(path, args, env)) return e;
  Ordered server = {{"command", path}, {"args", args}};
  if (!env.empty()) server["env"] = env;
  Ordered editor = {{"type", "stdio"}, {"command", path}, {"args", args}};
  if (!env.empty()) editor["env"] = env;

  std::string where = cfg.backendFrom.empty()
                          ? (fromSignIn ? "the saved sign-in's ZORV" : "the default ZORV")
                          : fmt::format("the ZORV {} names", cfg.backendFrom);
  const bool masked = (env.contains("ZORV_API_URL") && env["ZORV_API_URL"] != cfg.apiUrl) ||
                      (env.contains("ZORV_APP_URL") && env["ZORV_APP_URL"] != cfg.appUrl);
  const std::string note =
      masked ? "\n# The user name and password in the URL are shown as ***: write them in by "
               "hand, in your client's configuration only."
             : "";
  return fmt::format(
      "# zorv-mcp on this machine: {} ({}). No key goes here: zorv-mcp reads the sign-in "
      "saved by `zorv-mcp login`.{}\n\n"
      "# A client that reads an \"mcpServers\" JSON file:\n{}\n\n"
      "# An editor that reads a \"servers\" JSON file:\n{}\n\n"
      "# A client that reads TOML:\n{}",
      where, shared::ShownURL(cfg.apiUrl), note,
      Ordered{{"mcpServers", {{"zorv", server}}}}.dump(2, ' ', false, kReplace),
      Ordered{{"servers", {{"zorv", editor}}}}.dump(2, ' ', false, kReplace),
      Toml(path, args, env));
}

}  // namespace zorv::mcp
