// What zorv-mcp passes on to a model from the service is bounded and neutral: every service
// string is cut at a fixed size (the cut marked), shown with its controls and invisible
// characters escaped, the service's sentences quoted as data, and a signed link never carries
// its query (the signature) into an answer, nor a transfer link its path. Pure; thread-safe.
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
/// `s` as a model may read it: no link's query, fragment or user part (url::RedactURLs),
/// controls and invisible characters escaped (ShowControls), then cut.
std::string Shown(std::string_view s, size_t cap = kStringCap);
/// Every line of `text` cut to `cap` bytes.
std::string CutLines(std::string_view text, size_t cap = kStringCap);
/// Cuts every string in `v` to `cap` bytes, in place; true when any was cut. Walks without
/// recursing, so a reply nested as deep as the reader allows is safe.
bool CutStrings(nlohmann::json& v, size_t cap = kStringCap);
/// Takes the query, fragment and user part off every http(s) link in the strings of `v`,
/// wherever in a string it stands, and the path too off a link under a link key ("url",
/// "uploadUrl": url::NamesLink), in place; true when any link had something to take off.
bool StripLinkSecrets(nlohmann::json& v);

/// The most a key the service chose carries into structured content.
inline constexpr size_t kStructuredKeyCap = 256;
/// The most structured content an answer carries, serialized.
inline constexpr size_t kStructuredCap = 64 * 1024;

/// `s` as data on a line of an answer: in double quotes with its escapes (Quote), so it stays
/// on its line and cannot pass for the answer's own words; cut to `cap` bytes, the cut marked
/// after the closing quote.
std::string Quoted(std::string_view s, size_t cap = kStringCap);
/// A message of the service as an answer carries it: `ZORV said: "…"`, quoted as Quoted
/// quotes, with no link's query, fragment or user part.
std::string ServiceMessage(std::string_view s, size_t cap = kStringCap);

/// `result` (content, isError) with `structured` as its structured content, bounded like the
/// text: no link secrets, every string and key shown as Shown shows it (escaped, cut). Past
/// kStructuredCap serialized it is left out, and the first text block says so.
nlohmann::json WithStructured(nlohmann::json result, nlohmann::json structured);

}  // namespace zorv::mcp
