// Generic value formatting: the one renderer that turns any reply data into aligned lines, the
// one-value formatter under it, and the key, number and text-layout helpers every screen uses.
// Pure functions; thread-safe; none throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace zorv::ui {

/// The display text of a reply's data, without a trailing newline; empty when `raw` is not
/// valid JSON (or nests deeper than a JSON reader should follow).
std::string RenderData(std::string_view raw);
/// The same, for a document already decoded.
std::string RenderDecoded(const nlohmann::json& data);

/// One value as a short display text: "—" for null, yes/no, grouped whole numbers, the first
/// six items of a list, the label and id of an object.
std::string Scalar(const nlohmann::json& v);

/// The first non-empty string found under `keys` of the object `obj`, in order; empty when
/// none (or when `obj` is not an object).
std::string FirstString(const nlohmann::json& obj, std::initializer_list<std::string_view> keys);

/// A camel-case key as words: every ASCII capital after the first character becomes a space
/// and its lower-case letter.
std::string Humanize(std::string_view key);

/// The decimal digits of `n` with "," between groups of three.
std::string Commas(int64_t n);

/// `text` broken greedily at white space into lines of at most `width` bytes (a longer word
/// stands alone); its own line breaks are kept; lines after the first start with `prefix`.
std::string Wrap(std::string_view text, int width, std::string_view prefix);

/// Every line of `text`, empty ones included, prefixed with `prefix`.
std::string Indent(std::string_view text, std::string_view prefix);

}  // namespace zorv::ui
