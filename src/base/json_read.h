// ReadJSON: a strict JSON reader for replies, which can be large (a selection of 100,000 ids).
// It builds the same document nlohmann::json::parse builds — positive integers unsigned,
// negative ones signed, integers out of range and fractions as doubles, the last of duplicate
// keys kept, a leading UTF-8 byte-order mark skipped — and refuses what it refuses: invalid
// UTF-8, unescaped control bytes, lone surrogate escapes, numbers that overflow a double,
// anything after the value. Unlike it, a NUL byte outside a string is an error, and documents
// nested deeper than `maxDepth` are refused. It never recurses, so any input is safe to give it.
// It is written by hand rather than using the library's parser because it reads a large reply in
// half the instructions (docs/PERFORMANCE.md); it earns that place by being checked against the
// library's parser on 20,000 mutated replies (json_read_test.cc) and by the `render` fuzz target.
// Pure; thread-safe.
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
