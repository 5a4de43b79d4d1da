// What the HTTP module needs to know about the libcurl opened on first use.
#pragma once

#include <string>

namespace zorv::http {

/// The oldest libcurl whose entry points and options zorv uses.
inline constexpr const char* kMinCurlVersion = "7.85.0";

/// Why libcurl cannot be used (it cannot be opened, is older than kMinCurlVersion or lacks an
/// entry point); empty when it can. Opens the library the first time it is called.
const std::string& CurlProblem();

}  // namespace zorv::http
