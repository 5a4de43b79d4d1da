// ReadJSON: a strict, non-recursive JSON reader for large replies that builds the document
// nlohmann::json::parse builds and refuses what it refuses, and also a NUL outside a string and
// nesting deeper than `maxDepth`. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zorv {

/// The deepest nesting of arrays and objects a reply may have.
inline constexpr size_t kMaxJSONDepth = 10000;

/// The document in `text`, or a discarded value (is_discarded()) when `text` is not one JSON
/// value or nests deeper than `maxDepth`.
nlohmann::json ReadJSON(std::string_view text, size_t maxDepth = kMaxJSONDepth);

/// ReadJSON that also stops, with `tooLarge` set, once the document it builds would take more
/// than `maxBytes` of memory (reckoned from how the library lays values out): a reply of
/// millions of tiny values costs twenty times its size once read, and a caller that must keep
/// within a budget refuses it instead.
nlohmann::json ReadJSONWithin(std::string_view text, size_t maxBytes, bool& tooLarge);

}  // namespace zorv
