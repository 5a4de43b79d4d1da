#include "shared/config/config.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/ascii.h"
#include "base/json_text.h"
#include "base/url.h"

// Build settings: the production endpoints and the folder of the web app's checkout that the
// local-mode hint tells a developer to start.
#ifndef ZORV_PRODUCTION_API_URL
#define ZORV_PRODUCTION_API_URL "https://api.zorv.example"
#endif
#ifndef ZORV_PRODUCTION_APP_URL
#define ZORV_PRODUCTION_APP_URL "https://app.zorv.example"
#endif
#ifndef ZORV_LOCAL_WEBAPP_DIR
#define ZORV_LOCAL_WEBAPP_DIR "~/src/zorv-webapp"
#endif

namespace zorv::shared {
namespace {

constexpr std::string_view kLocal = "local";
constexpr std::string_view kProduction = "production";

std::string trimSpace(std::string_view s) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string envOr(const char* name, std::string_view fallback) {
  const char* raw = std::getenv(name);
  std::string v = trimSpace(raw ? raw : "");
  return v.empty() ? std::string(fallback) : v;
}

const std::vector<Mode>& validModes() {
  static const std::vector<Mode> modes = {Mode(kLocal), Mode(kProduction)};
  return modes;
}

bool knownMode(const Mode& m) {
  const auto& modes = validModes();
  return std::find(modes.begin(), modes.end(), m) != modes.end();
}

bool isLocal(const Mode& m) { return m == kLocal; }

Result<Mode> resolveMode() {
  const std::string raw = envOr("ZORV_MODE", "");
  if (raw.empty()) return Mode(kLocal);
  Mode m = LowerASCII(raw);
  if (knownMode(m)) return m;
  return NewErr(fmt::format("Unknown ZORV_MODE {}. Valid modes: {}.", Quote(raw),
                            fmt::join(validModes(), ", ")));
}

struct Endpoints {
  std::string_view api;
  std::string_view app;
};

Endpoints defaultsFor(const Mode& m) {
  if (isLocal(m)) return {"http://localhost:9112", "http://localhost:9111"};
  return {ZORV_PRODUCTION_API_URL, ZORV_PRODUCTION_APP_URL};
}

// Lexical clean-up of a slash-separated path: no empty, "." or resolvable ".." elements and no
// trailing slash, so that equal folders compare equal as text.
std::string cleanPath(std::string_view p) {
  const bool absolute = !p.empty() && p.front() == '/';
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    const auto slash = p.find('/');
    std::string_view part = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string expandHome(const std::string& path) {
  if (path != "~" && path.rfind("~/", 0) != 0) return path;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return path;
  if (path == "~") return home;
  return cleanPath(std::string(home) + "/" + path.substr(2));
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return path;
  return cleanPath(std::string(buf) + "/" + path);
}

Err checkScheme(const std::string& text) {
  const auto u = url::Parse(text);
  if (!u) {
    return NewErr(fmt::format(
        "{} is not a valid URL. Use https://host or, for local development, http://localhost:PORT",
        Quote(text)));
  }
  if (u->scheme == "https") return {};
  if (u->scheme == "http") {
    if (url::isLoopbackHost(u->host)) return {};
    return NewErr(fmt::format(
        "refusing to use {} — ZORV credentials must not be sent in cleartext.\n"
        "Use https://, or a loopback address (localhost / 127.0.0.1) for local development",
        text));
  }
  return NewErr(
      fmt::format("{} must use https:// (or http:// to a loopback address for local development)",
                  Quote(text)));
}

void replaceFirst(std::string& s, std::string_view from, std::string_view to) {
  if (const auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
}

// A value that is not a whole number above zero leaves every request its own limit.
std::optional<std::chrono::milliseconds> testTimeLimit() {
  const std::string text = envOr("ZORV_TEST_TIME_LIMIT_MS", "");
  int64_t ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms <= 0) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

// The web app of a developer's API on port 3080 listens on 3000; production-like hosts pair
// api.X with app.X.
std::string deriveAppURL(std::string apiURL) {
  replaceFirst(apiURL, "://api.", "://app.");
  replaceFirst(apiURL, "localhost:3080", "localhost:3000");
  return apiURL;
}

}  // namespace

std::string Config::AuthorizeURL() const { return AppURL + "/oauth/cli/authorize"; }
std::string Config::TokenURL() const { return APIURL + "/oauth/cli/token"; }
std::string Config::APIKeysPageURL() const { return AppURL + "/settings/api-keys"; }

std::string Config::Describe() const {
  return fmt::format("{} mode (API {}, web app {})", Mode, APIURL, AppURL);
}

bool Config::IsLocal() const { return isLocal(Mode); }

Result<Config> Load(std::string_view userAgent) {
  auto mode = resolveMode();
  if (!mode) return mode.error();
  const Endpoints defaults = defaultsFor(*mode);

  Config cfg;
  cfg.Mode = *mode;
  cfg.APIURL = trimTrailingSlashes(envOr("ZORV_API_URL", defaults.api));
  const bool apiURLSet = !envOr("ZORV_API_URL", "").empty();
  const std::string appFallback = apiURLSet ? deriveAppURL(cfg.APIURL) : std::string(defaults.app);
  cfg.AppURL = trimTrailingSlashes(envOr("ZORV_APP_URL", appFallback));

  if (Err e = checkScheme(cfg.APIURL)) return Wrap(e, "ZORV_API_URL: " + e.Message());
  if (Err e = checkScheme(cfg.AppURL)) return Wrap(e, "ZORV_APP_URL: " + e.Message());

  cfg.ConfigDir = absolutePath(expandHome(envOr("ZORV_CONFIG_DIR", "~/.zorv")));
  cfg.CredentialsPath = cleanPath(cfg.ConfigDir + "/credentials.json");
  if (const std::string home = envOr("HOME", ""); !home.empty()) cfg.HomeDir = absolutePath(home);
  cfg.EnvAPIKey = envOr("ZORV_API_KEY", "");
  cfg.UserAgent = std::string(userAgent);
  cfg.SSLCertFile = envOr("SSL_CERT_FILE", "");
  cfg.SSLCertDir = envOr("SSL_CERT_DIR", "");
  cfg.Browser = envOr("BROWSER", "");
  cfg.LogLevel = envOr("ZORV_LOG_LEVEL", "");
  cfg.TestTimeLimit = testTimeLimit();
  return cfg;
}

http::Options TransportOptions(const Config& cfg) {
  return http::Options{
      .caFile = cfg.SSLCertFile, .caDir = cfg.SSLCertDir, .timeLimit = cfg.TestTimeLimit};
}

std::string UnreachableHint(const Config& cfg) {
  if (!cfg.IsLocal()) return "";
  return fmt::format(
      "\n"
      "You are in local mode, which expects the internal webapp to be running:\n"
      "    cd {} && just run\n"
      "\n"
      "Then try again. To use the real backend instead:\n"
      "    zorv-mcp login --mode production\n",
      ZORV_LOCAL_WEBAPP_DIR);
}

}  // namespace zorv::shared
