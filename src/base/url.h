// URLs as the programs read and write them: parts, origin, whether a host is this machine, the
// form messages show, percent-encoding. Plain functions over text (no libcurl); thread-safe;
// Parse fails with a plain error saying what is wrong.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zorv::url {

/// scheme://[userinfo@]host[:port][/path][?query][#fragment], split into its parts.
struct URL {
  std::string scheme{};    ///< lower case
  std::string userinfo{};  ///< may hold a password: never shown
  std::string host{};      ///< as written, without brackets; an IPv6 zone follows "%"
  std::string port{};      ///< digits as written; empty when there are none
  std::string path{};      ///< from its "/" on; may be empty
  std::string query{};     ///< without its "?"
  std::string fragment{};  ///< without its "#"
};

/// Reads an absolute URL. Refused: spaces and control characters anywhere, a missing or
/// malformed scheme or "//", an empty host, a host that is neither a name (letters, digits,
/// "-._~" and non-ASCII bytes) nor an IPv6 address in brackets (with an optional zone, "%25"
/// or "%" then its name), a second "@", a port that is not a number up to 65535.
Result<URL> Parse(std::string_view text);

/// Where a URL's requests go: two URLs with equal origins reach the same server.
struct Origin {
  std::string scheme{};  ///< lower case
  std::string host{};    ///< lower case; IP addresses in their usual form, an IPv6 zone kept
  int port = 0;          ///< the scheme's default (http 80, https 443) when none is written
  bool operator==(const Origin&) const = default;
};

Origin OriginOf(const URL& u);
/// True when both texts parse and have the same origin.
bool SameOrigin(std::string_view a, std::string_view b);

/// True for this machine's own addresses: "localhost" in any letter case, 127.0.0.0/8 in any
/// form an IPv4 address may be written in (127.1, 0x7f.0.0.1), ::1 and ::ffff:127.x.y.z, with or
/// without brackets and an IPv6 zone. A name that merely resolves to one is not.
bool IsLoopbackHost(std::string_view host);

/// The URL as messages show it: scheme://host[:port]/path, without user, query or fragment,
/// which may hold credentials (a pre-signed link's signature). Text that is not a URL loses its
/// query and fragment only.
std::string Redact(std::string_view url);
/// `text` with every http or https URL in it shown as Redact shows one, the text around them
/// kept: for text that may carry signed links, such as a reply body in the debug log. A URL
/// that is the value of a link key (NamesLink) in JSON text is shown as RedactLink shows it. A URL
/// starts at its scheme in any letter case, also written with JSON's escaped slashes
/// ("https:\/\/"), and ends at white space, a control byte, '"', '<', '>' or '`'; a backslash
/// does not end it, since JSON may write a link's "&" as "\u0026".
std::string RedactURLs(std::string_view text);

/// True for a key that holds a link to transfer a file through ("url", "uploadUrl",
/// "downloadURL"): such a link may carry its secret in the path, not only in the query.
bool NamesLink(std::string_view key);
/// A transfer link as messages and logs show it: scheme://host[:port]/…, nothing of its user,
/// path, query or fragment. Text without "://" is "…".
std::string RedactLink(std::string_view link);

/// `s` percent-encoded for a query or form value: letters, digits and "-_.~" stay, a space
/// becomes "+", every other byte "%XX".
std::string QueryEscape(std::string_view s);
/// "a=1&a=2&b=x+y": names ascending, a name repeated once per value, a name without values
/// left out.
std::string EncodeQuery(const std::map<std::string, std::vector<std::string>>& query);

/// `s` percent-encoded as one path segment: letters, digits and "-_.~" stay, every other
/// byte (a "/" too) becomes "%XX"; "." and ".." are encoded whole, so the segment never
/// steps up or stays put.
std::string PathSegment(std::string_view s);

/// `s` percent-decoded ('+' a space when `plusIsSpace`, as in a query); nothing for a
/// malformed escape.
std::optional<std::string> Unescape(std::string_view s, bool plusIsSpace);

}  // namespace zorv::url
