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

std::string TrimSpace(std::string_view s) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string EnvOr(const char* name, std::string_view fallback) {
  const char* raw = std::getenv(name);
  std::string v = TrimSpace(raw ? raw : "");
  return v.empty() ? std::string(fallback) : v;
}

const std::vector<Mode>& ValidModes() {
  static const std::vector<Mode> kModes = {Mode(kLocal), Mode(kProduction)};
  return kModes;
}

bool KnownMode(const Mode& m) {
  const auto& modes = ValidModes();
  return std::find(modes.begin(), modes.end(), m) != modes.end();
}

bool IsLocalMode(const Mode& m) { return m == kLocal; }

Result<Mode> ResolveMode() {
  const std::string raw = EnvOr("ZORV_MODE", "");
  if (raw.empty()) return Mode(kLocal);
  Mode m = LowerASCII(raw);
  if (KnownMode(m)) return m;
  if (LooksLikeSecret(raw)) {
    return NewErr(
        fmt::format("ZORV_MODE holds what looks like a key, not a mode (not shown "
                    "here). Valid modes: {}. A key goes in ZORV_API_KEY.",
                    fmt::join(ValidModes(), ", ")));
  }
  return NewErr(fmt::format("Unknown ZORV_MODE {}. Valid modes: {}.", Quote(raw),
                            fmt::join(ValidModes(), ", ")));
}

struct Endpoints {
  std::string_view api;
  std::string_view app;
};

Endpoints DefaultsFor(const Mode& m) {
  if (IsLocalMode(m)) return {"http://localhost:9112", "http://localhost:9111"};
  return {ZORV_PRODUCTION_API_URL, ZORV_PRODUCTION_APP_URL};
}

// Lexical clean-up of a slash-separated path: no empty, "." or resolvable ".." elements and no
// trailing slash, so that equal folders compare equal as text.
std::string CleanPath(std::string_view p) {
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

std::string ExpandHome(const std::string& path) {
  if (path != "~" && path.rfind("~/", 0) != 0) return path;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return path;
  if (path == "~") return home;
  return CleanPath(std::string(home) + "/" + path.substr(2));
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return path;
  return CleanPath(std::string(buf) + "/" + path);
}

Err CheckScheme(const std::string& text) {
  const auto u = url::Parse(text);
  if (!u && LooksLikeSecret(text)) {
    return NewErr(
        "this holds what looks like a key, not a URL (not shown here). Use https://host or, "
        "for local development, http://localhost:PORT. A key goes in ZORV_API_KEY.");
  }
  if (!u) {
    return NewErr(fmt::format(
        "{} is not a valid URL. Use https://host or, for local development, http://localhost:PORT",
        Quote(ShownURL(text))));
  }
  if (u->scheme == "https") return {};
  if (u->scheme == "http") {
    if (url::IsLoopbackHost(u->host)) return {};
    return NewErr(fmt::format(
        "refusing to use {} — ZORV credentials must not be sent in cleartext.\n"
        "Use https://, or a loopback address (localhost / 127.0.0.1) for local development",
        ShownURL(text)));
  }
  return NewErr(
      fmt::format("{} must use https:// (or http:// to a loopback address for local development)",
                  Quote(ShownURL(text))));
}

void ReplaceFirst(std::string& s, std::string_view from, std::string_view to) {
  if (const auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
}

// A value that is not a whole number above zero leaves the limit it would replace alone.
std::optional<std::chrono::milliseconds> TestMillis(const char* name) {
  const std::string text = EnvOr(name, "");
  int64_t ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms <= 0) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

// The web app of a developer's API on port 3080 listens on 3000; production-like hosts pair
// api.X with app.X.
std::string DeriveAppUrl(std::string apiURL) {
  ReplaceFirst(apiURL, "://api.", "://app.");
  ReplaceFirst(apiURL, "localhost:3080", "localhost:3000");
  return apiURL;
}

}  // namespace

std::string Config::AuthorizeURL() const { return appUrl + "/oauth/cli/authorize"; }
std::string Config::TokenURL() const { return apiUrl + "/oauth/cli/token"; }
std::string Config::APIKeysPageURL() const { return appUrl + "/settings/api-keys"; }

std::string Config::Describe() const {
  return fmt::format("{} mode (API {}, web app {})", mode, ShownURL(apiUrl), ShownURL(appUrl));
}

std::string ShownURL(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return fmt::format("{}***{}", url.substr(0, start), url.substr(at));
}

bool LooksLikeSecret(std::string_view s) {
  if (s.size() >= 4 && LowerASCII(std::string(s.substr(0, 4))) == "zsk_") return true;
  // Settings are words, names and URLs; a token is a long run of letters and digits mixed,
  // perhaps with the few marks base64 and its kin use.
  if (s.size() < 20) return false;
  bool letter = false, digit = false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      letter = true;
    } else if (std::isdigit(u) != 0) {
      digit = true;
    } else if (std::string_view("-_.+/=~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return letter && digit;
}

bool Config::IsLocal() const { return IsLocalMode(mode); }

Result<Config> Load(std::string_view userAgent) {
  auto mode = ResolveMode();
  if (!mode) return mode.error();
  const Endpoints defaults = DefaultsFor(*mode);

  Config cfg;
  cfg.mode = *mode;
  cfg.apiUrl = TrimTrailingSlashes(EnvOr("ZORV_API_URL", defaults.api));
  const bool apiURLSet = !EnvOr("ZORV_API_URL", "").empty();
  const std::string appFallback = apiURLSet ? DeriveAppUrl(cfg.apiUrl) : std::string(defaults.app);
  cfg.appUrl = TrimTrailingSlashes(EnvOr("ZORV_APP_URL", appFallback));

  if (Err e = CheckScheme(cfg.apiUrl)) return Wrap(e, "ZORV_API_URL: " + e.Message());
  if (Err e = CheckScheme(cfg.appUrl)) return Wrap(e, "ZORV_APP_URL: " + e.Message());

  cfg.configDir = AbsolutePath(ExpandHome(EnvOr("ZORV_CONFIG_DIR", "~/.zorv")));
  cfg.credentialsPath = CleanPath(cfg.configDir + "/credentials.json");
  if (const std::string home = EnvOr("HOME", ""); !home.empty()) cfg.homeDir = AbsolutePath(home);
  cfg.envApiKey = EnvOr("ZORV_API_KEY", "");
  cfg.userAgent = std::string(userAgent);
  cfg.sslCertFile = EnvOr("SSL_CERT_FILE", "");
  cfg.sslCertDir = EnvOr("SSL_CERT_DIR", "");
  cfg.browser = EnvOr("BROWSER", "");
  cfg.logLevel = EnvOr("ZORV_LOG_LEVEL", "");
  cfg.testTimeLimit = TestMillis("ZORV_TEST_TIME_LIMIT_MS");
  cfg.testCallLimit = TestMillis("ZORV_TEST_CALL_LIMIT_MS");
  return cfg;
}

http::Options TransportOptions(const Config& cfg) {
  return http::Options{
      .caFile = cfg.sslCertFile, .caDir = cfg.sslCertDir, .timeLimit = cfg.testTimeLimit};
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
