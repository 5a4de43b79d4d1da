#include "base/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

#include "base/ascii.h"

namespace zorv::url {
namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool ValidScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return IsAlnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The characters libcurl and the resolver both take in a host name; non-ASCII bytes are an
// international name, which libcurl converts before it looks the name up.
bool NameChar(char c) {
  return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool ZoneChar(char c) { return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// One part of an IPv4 address as the system's resolver reads it: decimal, octal after a
// leading 0, hexadecimal after 0x.
std::optional<uint64_t> Ipv4Part(std::string_view p) {
  int base = 10;
  if (p.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p.remove_prefix(2);
  } else if (p.size() > 1 && p[0] == '0') {
    base = 8;
    p.remove_prefix(1);
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v, base);
  if (p.empty() || ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
  return v;
}

// An IPv4 address in any of the forms a connection would read as one: one to four parts, the
// last filling the bytes left (127.1 is 127.0.0.1, 2130706433 too). A name otherwise.
std::optional<uint32_t> Ipv4(std::string_view host) {
  std::array<uint64_t, 4> parts{};
  size_t n = 0;
  for (;;) {
    const auto dot = host.find('.');
    const auto part = Ipv4Part(host.substr(0, dot));
    if (!part || n == parts.size()) return std::nullopt;
    parts[n++] = *part;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  uint64_t addr = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (parts[i] > 255) return std::nullopt;
    addr |= parts[i] << (8 * (3 - i));
  }
  const unsigned restBits = 8 * (5 - static_cast<unsigned>(n));
  if (parts[n - 1] >> restBits != 0) return std::nullopt;
  return static_cast<uint32_t>(addr | parts[n - 1]);
}

// The address of an IPv6 literal, without brackets and zone.
std::optional<in6_addr> Ipv6(std::string_view host) {
  const std::string text(host.substr(0, host.find('%')));
  in6_addr a{};
  if (inet_pton(AF_INET6, text.c_str(), &a) != 1) return std::nullopt;
  return a;
}

std::string_view Unbracket(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

// The zone of an IPv6 literal: the interface name after "%", or after "%25" (a "%" written
// percent-encoded); nullopt when there is no "%".
std::optional<std::string_view> ZoneOf(std::string_view host) {
  const auto percent = host.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  std::string_view zone = host.substr(percent + 1);
  if (zone.starts_with("25")) zone.remove_prefix(2);
  return zone;
}

Err BracketedHost(std::string_view inside) {
  if (!Ipv6(inside)) return NewErr("the host in brackets is not an IPv6 address");
  const auto zone = ZoneOf(inside);
  if (zone && (zone->empty() || !std::all_of(zone->begin(), zone->end(), ZoneChar))) {
    return NewErr("the IPv6 zone is not valid");
  }
  return {};
}

// Splits host[:port] into `u`, checking both.
Err ReadHostPort(std::string_view authority, URL& u) {
  std::string_view rest;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return NewErr("the \"[\" of the host is never closed");
    const std::string_view inside = authority.substr(1, close - 1);
    if (Err e = BracketedHost(inside)) return e;
    u.host = std::string(inside);
    rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return NewErr("text follows the host's \"]\"");
  } else {
    const auto colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (!std::all_of(u.host.begin(), u.host.end(), NameChar)) {
      return NewErr("the host holds a character no host name has");
    }
  }
  if (u.host.empty()) return NewErr("there is no host");
  if (rest.empty()) return {};
  const std::string_view port = rest.substr(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (!port.empty() && (ec != std::errc() || end != port.data() + port.size() || value > 65535)) {
    return NewErr("the port is not a number from 0 to 65535");
  }
  u.port = std::string(port);
  return {};
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

// The host as origins compare it: addresses in one spelling each, names in lower case.
std::string CanonicalHost(std::string_view host) {
  if (const auto v4 = Ipv4(host)) {
    const in_addr a{.s_addr = htonl(*v4)};
    char buf[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &a, buf, sizeof buf) != nullptr) return buf;
  }
  if (const auto v6 = Ipv6(host)) {
    char buf[INET6_ADDRSTRLEN] = {};
    const auto zone = ZoneOf(host);
    if (inet_ntop(AF_INET6, &*v6, buf, sizeof buf) != nullptr) {
      return zone ? std::string(buf) + "%" + std::string(*zone) : std::string(buf);
    }
  }
  return LowerASCII(host);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Result<URL> Parse(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
    return NewErr("it holds a space or a control character");
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !ValidScheme(text.substr(0, colon))) {
    return NewErr("it does not begin with a scheme");
  }
  if (text.substr(colon + 1, 2) != "//") return NewErr("there is no \"//\" after the scheme");
  URL u{.scheme = LowerASCII(text.substr(0, colon))};
  std::string_view rest = text.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  rest.remove_prefix(authority.size());
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
    if (authority.find('@') != std::string_view::npos) return NewErr("it holds a second \"@\"");
  }
  if (Err e = ReadHostPort(authority, u)) return e;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    u.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  u.path = std::string(rest);
  return u;
}

Origin OriginOf(const URL& u) {
  int port = DefaultPort(u.scheme);
  if (!u.port.empty()) std::from_chars(u.port.data(), u.port.data() + u.port.size(), port);
  return Origin{.scheme = u.scheme, .host = CanonicalHost(u.host), .port = port};
}

bool SameOrigin(std::string_view a, std::string_view b) {
  const auto x = Parse(a);
  const auto y = Parse(b);
  return x && y && OriginOf(*x) == OriginOf(*y);
}

bool IsLoopbackHost(std::string_view host) {
  host = Unbracket(host);
  if (LowerASCII(host) == "localhost") return true;
  if (const auto v4 = Ipv4(host)) return (*v4 >> 24) == 127;
  if (const auto v6 = Ipv6(host)) {
    // An IPv4-mapped address reaches the IPv4 host it embeds.
    if (IN6_IS_ADDR_V4MAPPED(&*v6)) return v6->s6_addr[12] == 127;
    return IN6_IS_ADDR_LOOPBACK(&*v6);
  }
  return false;
}

namespace {

// `url` without query, fragment and the user part of the authority that starts at `hostStart`.
std::string WithoutSecrets(std::string_view url, size_t hostStart) {
  url = url.substr(0, url.find_first_of("?#"));
  if (hostStart > url.size()) return std::string(url);
  const auto pathStart = std::min(url.find('/', hostStart), url.size());
  const auto at = url.substr(hostStart, pathStart - hostStart).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, hostStart)) + std::string(url.substr(hostStart + at + 1));
}

// The length of "http://" or "https://" at the start of `s`, in any letter case and also with
// JSON's escaped slashes; 0 when `s` starts with neither.
size_t HttpSchemeAt(std::string_view s) {
  if (s.size() < 7 || (s[0] != 'h' && s[0] != 'H')) return 0;
  for (const std::string_view scheme : {"https", "http"}) {
    if (s.size() < scheme.size() || !EqualFoldASCII(s.substr(0, scheme.size()), scheme)) continue;
    const std::string_view rest = s.substr(scheme.size());
    for (const std::string_view slashes : {"://", ":\\/\\/"}) {
      if (rest.substr(0, slashes.size()) == slashes) return scheme.size() + slashes.size();
    }
  }
  return 0;
}

// Where a URL inside other text ends: the characters a URL never holds as they are, which
// close a string in JSON, HTML or prose.
bool EndsUrl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '`';
}

// `url` cut after its host, the user part dropped: "https://host:8443/…", or without "/…" when
// nothing follows the host. `hostStart` is where the authority begins. A backslash ends the
// host too, for JSON's escaped slashes.
std::string HostOnly(std::string_view url, size_t hostStart) {
  hostStart = std::min(hostStart, url.size());
  const size_t end = std::min(url.find_first_of("/\\?#", hostStart), url.size());
  std::string_view authority = url.substr(hostStart, end - hostStart);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string out(url.substr(0, hostStart));
  out += authority;
  if (end < url.size()) out += "/…";
  return out;
}

// True when the URL starting at `i` of `text` is the value of a link key in JSON text:
// `"uploadUrl": "https://…`.
bool LinkValueAt(std::string_view text, size_t i) {
  if (i == 0 || text[i - 1] != '"') return false;
  size_t j = i - 1;
  auto skipSpace = [&] {
    while (j > 0 && (text[j - 1] == ' ' || text[j - 1] == '\t' || text[j - 1] == '\n')) --j;
  };
  skipSpace();
  if (j == 0 || text[j - 1] != ':') return false;
  --j;
  skipSpace();
  if (j == 0 || text[j - 1] != '"') return false;
  const size_t keyEnd = j - 1;
  const size_t keyStart = text.rfind('"', keyEnd == 0 ? 0 : keyEnd - 1);
  if (keyStart == std::string_view::npos || keyStart >= keyEnd) return false;
  return NamesLink(text.substr(keyStart + 1, keyEnd - keyStart - 1));
}

}  // namespace

bool NamesLink(std::string_view key) {
  if (key.size() < 3) return false;
  const std::string_view tail = key.substr(key.size() - 3);
  return tail == "Url" || tail == "URL" || EqualFoldASCII(key, "url");
}

std::string RedactLink(std::string_view link) {
  const auto scheme = link.find("://");
  if (scheme == std::string_view::npos) return "…";
  return HostOnly(link, scheme + 3);
}

std::string Redact(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  return WithoutSecrets(url, scheme + 3);
}

std::string RedactURLs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t from = i;
    size_t scheme = 0;
    while (i < text.size() && (scheme = HttpSchemeAt(text.substr(i))) == 0) ++i;
    out.append(text.substr(from, i - from));
    if (i == text.size()) break;
    size_t end = i + scheme;
    while (end < text.size() && !EndsUrl(text[end])) ++end;
    // A link handed out for a transfer may keep its secret in the path: only its host shows.
    out += LinkValueAt(text, i) ? HostOnly(text.substr(i, end - i), scheme)
                                : WithoutSecrets(text.substr(i, end - i), scheme);
    i = end;
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

std::string EncodeQuery(const std::map<std::string, std::vector<std::string>>& query) {
  std::string out;
  for (const auto& [name, values] : query) {
    const std::string key = QueryEscape(name);
    for (const auto& v : values) {
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string PathSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool dots = s == "." || s == "..";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '~' || (c == '.' && !dots)) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plusIsSpace) {
      out.push_back(' ');
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace zorv::url
