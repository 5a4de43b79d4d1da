// Small helpers every room of the sandbox shares: random tokens, SHA-256 digests, and HTML
// pages with their escaping. Includes nothing of the sandbox; every function is thread-safe.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zorv::sandbox {

/// A random text of `bytes` random bytes, hex-encoded (from the OpenSSL random source). Aborts
/// the process when that source fails: there is no safe secret to hand out without it.
std::string RandomHex(size_t bytes);

/// A SHA-256 digest taken piece by piece, as a body streams past.
class SHA256Digest {
 public:
  SHA256Digest();
  ~SHA256Digest();
  SHA256Digest(const SHA256Digest&) = delete;
  SHA256Digest& operator=(const SHA256Digest&) = delete;

  void Add(const char* data, size_t size);
  /// The lower-case hex digest of everything added; call once.
  std::string Hex();

 private:
  EVP_MD_CTX* ctx_;
};

/// The lower-case hex SHA-256 of a text.
std::string SHA256Hex(std::string_view bytes);

/// `s` safe to put in HTML text or a quoted attribute: < > & " ' as entities.
std::string EscapeHTML(std::string_view s);
/// A whole page of the sandbox's web app: `title` as its title and heading, then `body`, which
/// is HTML already (escape what goes into it).
std::string Page(std::string_view title, std::string_view body);

}  // namespace zorv::sandbox
