// Text forms of values as the tool's messages print them: the shortest "%g" number, the default
// form of a generic JSON value ("%v"), compact escaped JSON, double-quoted text ("%q"), and the
// few UTF-8 aware string helpers they rest on. Pure functions; thread-safe; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

/// The shortest decimal text that reads back as `v`; exponent form ("1.234567e+06", "1e-05",
/// at least two exponent digits) when the decimal exponent is below -4 or at least 6.
/// Infinities and NaN print as "+Inf", "-Inf" and "NaN".
std::string ShortestG(double v);

/// The default text form of a generic value: null "<nil>", booleans, numbers as doubles through
/// ShortestG, strings unquoted, arrays "[a b]", objects "map[k:v k2:v2]" in ascending key order.
std::string DefaultForm(const nlohmann::json& v);

/// Compact JSON, object keys ascending, with "<", ">", "&", U+2028 and U+2029 escaped so the
/// text is safe to paste into HTML and JavaScript. Invalid UTF-8 becomes U+FFFD.
std::string CompactJSON(const nlohmann::json& v);

/// `s` in double quotes with escapes ("%q"): \a \b \f \n \r \t \v \\ \", other control bytes
/// and bytes of invalid UTF-8 as \xNN, other code points that do not print or print as nothing
/// as \uNNNN (\UNNNNNNNN above U+FFFF): every code point IsControlRune names, and besides them
/// spaces other than U+0020, private use and noncharacters. Printable UTF-8 is kept as it is.
std::string Quote(std::string_view s);

/// `s` as it may reach a terminal, a model or a log: every code point IsControlRune names is
/// shown as a visible escape and the text around it is kept. C0 controls other than line feed
/// and tab, a carriage return not followed by a line feed, DEL and bytes of invalid UTF-8
/// become "\xNN"; the others "\uNNNN" ("\UNNNNNNNN" above U+FFFF), lower-case hex.
std::string ShowControls(std::string_view s);
/// The offset of the first byte ShowControls would change; npos when there is none.
size_t FirstControl(std::string_view s);

/// The display columns of the longest prefix of `s` that fits in `columns`: the prefix's
/// length in bytes. Wide (East Asian) code points take two columns, combining marks none.
size_t FitColumns(std::string_view s, size_t columns);

/// One code point of UTF-8 text.
struct Rune {
  int32_t cp = -1;  ///< -1 for a byte that does not begin a valid sequence
  size_t len = 1;   ///< the bytes it takes; 1 for an invalid byte
};

/// The code point at offset `i` of `s` (`i` < `s.size()`). Strict: overlong forms, surrogates
/// and values past U+10FFFF are invalid and take one byte.
Rune DecodeRune(std::string_view s, size_t i);

/// True when `s` is valid UTF-8 (strictly, as DecodeRune reads it): what JSON text can carry.
bool IsUTF8(std::string_view s);

/// True for a code point that steers a terminal, reorders the text shown after it or shows as
/// nothing: the C0 and C1 controls and DEL, the format characters (zero-width space, joiners,
/// direction marks and ALM, embeddings, overrides and isolates, word joiner, BOM, tag
/// characters U+E0000–U+E007F), the line and paragraph separators, soft hyphen, Hangul fillers
/// and variation selectors. The one classification for text shown (ShowControls, Quote) and
/// file names written from a reply (each such code point becomes "_").
bool IsControlRune(int32_t cp);

/// `s` without ASCII white space (space, \t, \n, \v, \f, \r) at either end.
std::string TrimSpace(std::string_view s);

/// The number of code points in `s`; each byte of invalid UTF-8 counts as one.
size_t RuneCount(std::string_view s);

/// `s` padded on the right with spaces to `width` code points; never cut.
std::string PadRight(std::string_view s, size_t width);

/// The pieces of `s` between runs of white space (ASCII and Unicode spaces); empty when `s`
/// holds nothing else. The views point into `s`.
std::vector<std::string_view> Fields(std::string_view s);

}  // namespace zorv
