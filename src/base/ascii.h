// Case rules for protocol text — header names, schemes, hosts, file extensions, search words —
// which fold A–Z alone, whatever the locale says.
#pragma once

#include <string>
#include <string_view>

namespace zorv {

/// `s` with A–Z turned to a–z; every other byte stays as it is.
std::string LowerASCII(std::string_view s);

/// Whether `a` and `b` are the same text when A–Z and a–z count as one.
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace zorv
