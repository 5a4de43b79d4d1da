/*
 * Maps a path to a Content-Type value by its lowercased extension: the built-in table first, then
 * /etc/mime.types, then a fixed answer for ".fdx", else application/octet-stream. SystemTypes
 * parses the system file once, on first call.
 */
#include "transfer/media_type.h"

#include <fstream>
#include <map>
#include <sstream>

#include "base/ascii.h"

namespace zorv::transfer {

namespace {

// Searched before the system table, so these entries win over any system registration of the same
// extension; keys are lowercase to match the lowered lookup.
constexpr std::pair<std::string_view, std::string_view> kBuiltin[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

// The system's registrations, read once on first use: "type ext ext ..." per line.
const std::map<std::string, std::string>& SystemTypes() {
  static const std::map<std::string, std::string> kTable = [] {
    std::map<std::string, std::string> t;
    // A missing or unreadable file leaves the table empty; a repeated extension keeps its first
    // type, since emplace never overwrites.
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type)) continue;
      while (words >> ext) t.emplace("." + ext, type);
    }
    return t;
  }();
  return kTable;
}

}  // namespace

std::string_view ExtensionOf(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  auto dot = path.rfind('.');
  // A dot before the last separator belongs to a folder name: "a.b/c" gives "", while
  // "dir/.bashrc" gives ".bashrc" and "file." gives ".".
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return path.substr(dot);
}

std::string ContentType(std::string_view path) {
  std::string ext = LowerASCII(ExtensionOf(path));
  if (!ext.empty()) {
    for (auto [e, type] : kBuiltin) {
      if (e == ext) return std::string(type);
    }
    const auto& sys = SystemTypes();
    if (auto it = sys.find(ext); it != sys.end()) return it->second;
  }
  if (ext == ".fdx") return "application/xml";
  return "application/octet-stream";
}

}  // namespace zorv::transfer
