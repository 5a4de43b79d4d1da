// What zorv-mcp passes on to a model from the service is bounded and neutral: every service
// string is cut at a fixed size (the cut marked), shown with its controls escaped, and a signed
// link never carries its query (the signature) into an answer. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zorv::mcp {

/// The most of one service string an answer carries.
inline constexpr size_t kStringCap = 4096;

/// `s` cut to at most `cap` bytes on a character boundary, with " … [cut: N more bytes]"
/// after it when anything was cut; unchanged otherwise.
std::string Cut(std::string_view s, size_t cap = kStringCap);
/// `s` as a model may read it: controls and bidirectional overrides escaped, then cut.
std::string Shown(std::string_view s, size_t cap = kStringCap);
/// Every line of `text` cut to `cap` bytes.
std::string CutLines(std::string_view text, size_t cap = kStringCap);
/// Cuts every string in `v` to `cap` bytes, in place; true when any was cut. Walks without
/// recursing, so a reply nested as deep as the reader allows is safe.
bool CutStrings(nlohmann::json& v, size_t cap = kStringCap);
/// Takes the query, fragment and user part off every http(s) link in the strings of `v`,
/// wherever in a string it stands, in place; true when any link had something to take off.
bool StripLinkSecrets(nlohmann::json& v);

}  // namespace zorv::mcp
