// The shared configuration: backend (mode and endpoints), settings folder, credentials file,
// the environment's API key and the User-Agent, resolved once by Load into a plain read-only
// value. Load fails only for an unknown mode or an endpoint that may not carry credentials.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/result.h"

namespace zorv::shared {

/// A backend name, lower case: "local" or "production".
using Mode = std::string;

struct Config {
  shared::Mode mode;
  std::string apiUrl;  ///< no trailing slash
  std::string appUrl;  ///< no trailing slash
  std::string configDir;
  std::string credentialsPath;
  std::string homeDir;  ///< HOME, made absolute; empty when it is not set
  std::string envApiKey;
  std::string userAgent;
  std::string sslCertFile;  ///< SSL_CERT_FILE: a CA bundle replacing the system's; may be empty
  std::string sslCertDir;   ///< SSL_CERT_DIR: folders of CA certificates; may be empty
  std::string browser;      ///< BROWSER: the program that opens the sign-in page; may be empty
  std::string logLevel;     ///< ZORV_LOG_LEVEL as given; empty for the logger's default
  /// ZORV_TEST_TIME_LIMIT_MS, a whole number of milliseconds above zero: replaces the time
  /// limit of every request. For the fault tests only, not a user setting.
  std::optional<std::chrono::milliseconds> testTimeLimit;
  /// ZORV_TEST_CALL_LIMIT_MS, likewise: replaces the time limit of one whole zorv-mcp tool call
  /// (and so the stall window derived from it). For the fault tests only.
  std::optional<std::chrono::milliseconds> testCallLimit;

  std::string AuthorizeURL() const;
  std::string TokenURL() const;
  std::string APIKeysPageURL() const;
  /// One line for people naming the mode and both endpoints.
  std::string Describe() const;
  bool IsLocal() const;
};

/// Resolves the whole record from ZORV_MODE, ZORV_API_URL, ZORV_APP_URL, ZORV_CONFIG_DIR,
/// ZORV_API_KEY and HOME, the CA settings from SSL_CERT_FILE and SSL_CERT_DIR, the browser from
/// BROWSER, the log level from ZORV_LOG_LEVEL and the tests' time limits from
/// ZORV_TEST_TIME_LIMIT_MS and ZORV_TEST_CALL_LIMIT_MS. Creates nothing on disk.
Result<Config> Load(std::string_view userAgent);

/// `url` as messages and screens show it: a user name and password written before its host
/// ("https://user:password@host") become "***". Text that is not a URL is masked the same way
/// where an "@" would end such a part.
std::string ShownURL(std::string_view url);

/// True for text that looks like a key or another secret rather than a setting: a ZORV key
/// ("zsk_…"), or a long run of letters and digits with no spaces, such as a token. Such text is
/// never echoed in a message: the message names the setting that held it instead.
bool LooksLikeSecret(std::string_view s);

/// The transport settings of every request the configuration's programs send.
http::Options TransportOptions(const Config& cfg);

/// Extra text for a "cannot reach" message: how to start the local service in local mode,
/// empty in every other mode.
std::string UnreachableHint(const Config& cfg);

}  // namespace zorv::shared
