#include "mcp/roots.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "base/json_text.h"
#include "base/url.h"

namespace zorv::mcp {

namespace {

// A client that offers thousands of roots gets the first of them looked at.
constexpr size_t kMostRoots = 64;

std::string Skipped(const std::string& shown, std::string_view why) {
  return fmt::format("The folder {} the client shares is not used as a root: {}.", shown, why);
}

}  // namespace

std::string PathOfFileURI(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return "";
  uri.remove_prefix(kScheme.size());
  // file:///path or file://localhost/path: this machine's files only.
  if (uri.substr(0, 9) == "localhost") uri.remove_prefix(9);
  if (uri.empty() || uri[0] != '/') return "";
  if (uri.find_first_of("?#") != std::string_view::npos) return "";
  auto path = url::Unescape(uri, false);
  // A NUL would end the path early wherever the system reads it.
  if (!path || path->find('\0') != std::string::npos) return "";
  return *path;
}

bool ClientRoots::Wanted() const {
  return following_ && (flags_.uploadRoot.empty() || flags_.downloadRoot.empty());
}

Result<Fences> ClientRoots::FencesFrom(const json& result,
                                       std::vector<std::string>& skipped) const {
  const json* roots = nullptr;
  // The list itself, or (as some clients repeat a stateless call) wrapped as its result.
  const json* holder = &result;
  if (result.is_object() && !result.contains("roots") && result.contains("result")) {
    holder = &result["result"];
  }
  if (holder->is_object()) {
    if (auto it = holder->find("roots"); it != holder->end() && it->is_array()) roots = &*it;
  }
  std::string chosen;
  for (size_t i = 0; roots != nullptr && i < roots->size() && i < kMostRoots; ++i) {
    const json& r = (*roots)[i];
    const json uri = r.is_object() ? r.value("uri", json()) : json();
    const std::string text = uri.is_string() ? uri.get<std::string>() : uri.dump();
    const std::string shown = Quote(text.substr(0, 512));
    const std::string path = uri.is_string() ? PathOfFileURI(text) : "";
    if (path.empty()) {
      skipped.push_back(Skipped(shown, "it is not a file uri of this computer"));
      continue;
    }
    std::string why = WhyNotRoot(path, flags_.home, flags_.settings);
    std::error_code ec;
    if (why.empty() && !std::filesystem::is_directory(path, ec)) why = "it is not a folder";
    if (!why.empty()) {
      skipped.push_back(Skipped(shown, why));
      continue;
    }
    if (chosen.empty()) chosen = path;
  }
  if (chosen.empty()) return Start();
  Places p = flags_;
  if (p.uploadRoot.empty()) p.uploadRoot = chosen;
  if (p.downloadRoot.empty()) p.downloadRoot = chosen + "/" + std::string(kDownloadFolder);
  auto f = NewFences(p);
  if (!f) {
    // Judged once more as a whole (the download folder inside it, say, is a link); the root
    // is then as good as refused.
    skipped.push_back(Skipped(Quote(chosen), f.error().Message()));
    return Start();
  }
  return f;
}

}  // namespace zorv::mcp
