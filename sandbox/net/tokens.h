// The sandbox's sign-in: access tokens with a lifetime, rotating refresh tokens, one-use
// authorization codes bound to a PKCE challenge and a redirect URI, and the token endpoint
// that trades them. Thread-safe; every token is random and lives only in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace zorv::sandbox {

using json = nlohmann::json;

inline constexpr std::string_view kClientID = "zorv-mcp";
inline constexpr std::string_view kAccount = "Sandbox Studio";

class Tokens {
 public:
  explicit Tokens(std::chrono::seconds accessTTL);

  struct Issued {
    std::string access, refresh;
    int64_t expiresIn = 0;
  };
  /// A fresh access and refresh token pair.
  Issued Issue();
  /// Whether `token` is an access token this sandbox issued that has not expired.
  bool Valid(std::string_view token);
  /// A one-use code for the authorization-code grant, bound to the S256 challenge and the
  /// redirect URI it was asked for; good for ten minutes.
  std::string MintCode(std::string challenge, std::string redirectUri);

  /// The token endpoint: the form fields of the request in, the status and JSON answer out.
  std::pair<int, json> Exchange(const std::map<std::string, std::string>& form);

 private:
  std::pair<int, json> RefreshGrant(const std::map<std::string, std::string>& form);
  /// The browser sign-in's half: trades a code minted for a PKCE challenge.
  std::pair<int, json> AuthorizationCodeGrant(const std::map<std::string, std::string>& form);
  json Answer(const Issued& t) const;
  Issued IssueLocked();

  struct Code {
    std::string challenge, redirectUri;
    std::chrono::steady_clock::time_point expires;
  };

  std::chrono::seconds ttl_;
  std::mutex mu_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> access_;
  std::map<std::string, bool, std::less<>> refresh_;
  std::map<std::string, Code, std::less<>> codes_;
};

/// The S256 PKCE challenge of a verifier: base64url without padding of its SHA-256.
std::string ChallengeFor(std::string_view verifier);

/// Fields of an application/x-www-form-urlencoded body; a repeated name keeps its first value.
std::map<std::string, std::string> ParseForm(std::string_view body);

}  // namespace zorv::sandbox
