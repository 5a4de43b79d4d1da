/*
 * Encodes bytes as base64 text with one bit-buffer encoder, called either with the standard
 * alphabet and padding or with the URL-safe alphabet and no padding.
 */
#include "base/base64.h"

#include <cstdint>

namespace zorv {

namespace {

std::string Encode(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 0x3F]);
    }
  }
  // The 2 or 4 leftover bits are shifted up to make a last digit: "f" (0x66) first emits index 25,
  // 'Z', then its 2 low bits become 32, 'g', and padding gives "Zg==".
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3F]);
  while (pad && out.size() % 4 != 0) out.push_back('=');
  return out;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  return Encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string Base64URL(std::string_view bytes) {
  return Encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

}  // namespace zorv
