// SHA-256, HMAC-SHA256 and the cryptographic random source, from OpenSSL's libcrypto opened on
// first use (so commands that need none of them start without loading it). Sha256 objects are
// not shared between threads; the functions are thread-safe. All fail only when libcrypto
// cannot be loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/err.h"
#include "base/result.h"

namespace zorv {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  /// Set when libcrypto could not be loaded; Update and Final then do nothing.
  const Err& Error() const { return err_; }
  void Update(std::string_view data);
  /// The 32-byte digest. The object is spent afterwards.
  std::string Final();
  /// The digest as 64 lower-case hex digits.
  std::string FinalHex();

 private:
  void* ctx_ = nullptr;
  Err err_;
};

/// The 32-byte HMAC-SHA256 of `data` under `key`.
Result<std::string> HmacSha256(std::string_view key, std::string_view data);
/// Fills `out` from the cryptographic random source.
Err RandomBytes(std::span<uint8_t> out);
/// Lower-case hex of the bytes.
std::string Hex(std::string_view bytes);

}  // namespace zorv
