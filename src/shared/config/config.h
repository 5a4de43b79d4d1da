// The shared configuration: which backend to talk to (mode and endpoints), where the settings
// folder and credentials file live, the API key from the environment, and the User-Agent.
// Resolved once per run from environment variables by Load; a plain value, read-only afterwards.
// Load fails only for an unknown mode or an endpoint URL that may not carry credentials.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zorv::shared {

/// A backend name, lower case: "local" or "production".
using Mode = std::string;

struct Config {
  shared::Mode Mode;
  std::string APIURL;  ///< no trailing slash
  std::string AppURL;  ///< no trailing slash
  std::string ConfigDir;
  std::string CredentialsPath;
  std::string EnvAPIKey;
  std::string UserAgent;
  std::string SSLCertFile;  ///< SSL_CERT_FILE: a CA bundle replacing the system's; may be empty
  std::string SSLCertDir;   ///< SSL_CERT_DIR: folders of CA certificates; may be empty
  std::string Browser;      ///< BROWSER: the program that opens the sign-in page; may be empty

  std::string AuthorizeURL() const;
  std::string TokenURL() const;
  std::string APIKeysPageURL() const;
  /// One line for people naming the mode and both endpoints.
  std::string Describe() const;
  bool IsLocal() const;
};

/// Resolves the whole record from ZORV_MODE, ZORV_API_URL, ZORV_APP_URL, ZORV_CONFIG_DIR and
/// ZORV_API_KEY, the CA settings from SSL_CERT_FILE and SSL_CERT_DIR, and the browser from
/// BROWSER. Creates nothing on disk.
Result<Config> Load(std::string_view userAgent);

/// Extra text for a "cannot reach" message: how to start the local service in local mode,
/// empty in every other mode.
std::string UnreachableHint(const Config& cfg);

}  // namespace zorv::shared
