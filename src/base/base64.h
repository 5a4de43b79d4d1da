// Base64 (RFC 4648) for bytes that travel as text: padded in the standard alphabet, or
// unpadded in the URL-safe one. Pure.
#pragma once

#include <string>
#include <string_view>

namespace zorv {

/// Standard base64 with "=" padding.
std::string Base64(std::string_view bytes);
/// base64url without padding.
std::string Base64URL(std::string_view bytes);

}  // namespace zorv
