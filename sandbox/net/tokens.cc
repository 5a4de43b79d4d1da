/*
 * Backs the token endpoint with three in-memory maps under one mutex: live access tokens with
 * their deadlines, unspent refresh tokens, and pending authorization codes with their PKCE
 * challenge, redirect URI and deadline. MintCode stores a code. Exchange takes already-decoded
 * form fields, checks client_id and hands off to RefreshGrant or AuthorizationCodeGrant. Each
 * grant spends what it was given and issues a fresh pair through IssueLocked under the same lock.
 */
#include "sandbox/net/tokens.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "base/base64.h"
#include "sandbox/helpers.h"
#include "shared/auth/oauth.h"

namespace zorv::sandbox {

namespace {

constexpr std::chrono::minutes kCodeLife{10};

// Shapes an OAuth error reply: status 400 with error and error_description fields.
std::pair<int, json> Refuse(std::string error, std::string description) {
  return {400, {{"error", std::move(error)}, {"error_description", std::move(description)}}};
}

// A missing field reads as an empty string, which no check below accepts as a client, code or
// refresh token.
std::string Field(const std::map<std::string, std::string>& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

// Lengths are compared first, then the bytes with CRYPTO_memcmp, whose running time doesn't depend
// on where they differ.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one form component: '+' becomes a space and % followed by two hex digits becomes that
// byte; any other '%' is kept. For example a+b%2Cc becomes "a b,c".
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

Tokens::Tokens(std::chrono::seconds accessTTL) : ttl_(accessTTL) {}

// Caller must hold mu_. The access token is recorded with the deadline now plus ttl_; the refresh
// token has no deadline and stays until it is spent.
Tokens::Issued Tokens::IssueLocked() {
  Issued t{"zat_" + RandomHex(24), "zrt_" + RandomHex(24), ttl_.count()};
  access_[t.access] = std::chrono::steady_clock::now() + ttl_;
  refresh_[t.refresh] = true;
  return t;
}

Tokens::Issued Tokens::Issue() {
  std::lock_guard lock(mu_);
  return IssueLocked();
}

// An expired token is erased the first time it is checked here, and this is the only place access_
// shrinks.
bool Tokens::Valid(std::string_view token) {
  std::lock_guard lock(mu_);
  auto it = access_.find(token);
  if (it == access_.end()) return false;
  if (it->second <= std::chrono::steady_clock::now()) {
    access_.erase(it);
    return false;
  }
  return true;
}

// The code is made before taking the lock; it stays redeemable for kCodeLife from now.
std::string Tokens::MintCode(std::string challenge, std::string redirectUri) {
  std::string code = "zac_" + RandomHex(16);
  std::lock_guard lock(mu_);
  codes_[code] = {std::move(challenge), std::move(redirectUri),
                  std::chrono::steady_clock::now() + kCodeLife};
  return code;
}

json Tokens::Answer(const Issued& t) const {
  return {{"access_token", t.access},
          {"refresh_token", t.refresh},
          {"expires_in", t.expiresIn},
          {"token_type", "Bearer"},
          {"account", std::string(kAccount)}};
}

// client_id is checked before grant_type, so an unknown client gets invalid_client whatever grant
// it asks for.
std::pair<int, json> Tokens::Exchange(const std::map<std::string, std::string>& form) {
  std::string grant = Field(form, "grant_type");
  if (Field(form, "client_id") != kClientID) {
    return Refuse("invalid_client", "This token endpoint only serves the client zorv-mcp.");
  }
  if (grant == "refresh_token") return RefreshGrant(form);
  if (grant == "authorization_code") return AuthorizationCodeGrant(form);
  return Refuse("unsupported_grant_type", "Use grant_type refresh_token or authorization_code.");
}

std::pair<int, json> Tokens::RefreshGrant(const std::map<std::string, std::string>& form) {
  std::string token = Field(form, "refresh_token");
  std::lock_guard lock(mu_);
  auto it = refresh_.find(token);
  if (token.empty() || it == refresh_.end()) {
    return Refuse("invalid_grant", "That refresh token is unknown, or was already used.");
  }
  // Refresh tokens rotate: the one just spent can't be spent again.
  refresh_.erase(it);
  return {200, Answer(IssueLocked())};
}

std::pair<int, json> Tokens::AuthorizationCodeGrant(
    const std::map<std::string, std::string>& form) {
  std::string code = Field(form, "code");
  std::lock_guard lock(mu_);
  auto it = codes_.find(code);
  if (code.empty() || it == codes_.end()) {
    return Refuse("invalid_grant", "That authorization code is unknown, or was already used.");
  }
  // A code is spent by any attempt, so a wrong verifier can't be retried against it.
  Code c = it->second;
  codes_.erase(it);
  if (c.expires < std::chrono::steady_clock::now()) {
    return Refuse("invalid_grant", "That authorization code has expired.");
  }
  if (!SameText(Field(form, "redirect_uri"), c.redirectUri)) {
    return Refuse("invalid_grant", "redirect_uri doesn't match the one the code was made for.");
  }
  // The verifier is hashed the way the client derived its challenge, so only the holder of the
  // original verifier matches.
  if (!SameText(ChallengeFor(Field(form, "code_verifier")), c.challenge)) {
    return Refuse("invalid_grant", "code_verifier doesn't match the code_challenge.");
  }
  return {200, Answer(IssueLocked())};
}

std::string ChallengeFor(std::string_view verifier) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), md);
  return Base64URL(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
}

// Splits on '&', then each piece on its first '='; empty pieces are skipped and a piece without
// '=' gets an empty value. For example "a=1&&b" gives a=1 and b empty, and an empty body gives an
// empty map.
std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    std::string_view pair =
        body.substr(start, amp == std::string_view::npos ? body.npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name = Unescape(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : Unescape(pair.substr(eq + 1));
      out.emplace(std::move(name), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace zorv::sandbox
