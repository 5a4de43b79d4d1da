#include "mcp/fences.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "ui/syntax_error.h"

namespace zorv::mcp {

namespace fs = std::filesystem;

namespace {

Err outsideUpload(const std::string& path, const std::string& root) {
  return ui::NewSyntaxError(
      fmt::format("{} is outside the folder zorv-mcp may upload from.", path),
      fmt::format("Uploads read only regular files under {}. Put the file there, or start "
                  "zorv-mcp with --upload-root set to the folder that holds it.",
                  root));
}

}  // namespace

bool Inside(const std::string& root, const std::string& path) {
  if (path == root) return true;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

Result<std::string> Fences::UploadPath(const std::string& path) const {
  if (path.empty() || path.find('\0') != std::string::npos) return outsideUpload(path, uploadRoot);
  fs::path p(path);
  if (p.is_relative()) p = fs::path(uploadRoot) / p;
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  if (ec) {
    return ui::NewSyntaxError(fmt::format("Couldn't find {}.", path),
                              fmt::format("Give the path of a file under {}.", uploadRoot));
  }
  if (!Inside(uploadRoot, real.string())) return outsideUpload(path, uploadRoot);
  if (!fs::is_regular_file(real, ec)) {
    return ui::NewSyntaxError(fmt::format("{} isn't a regular file.", path),
                              "Uploads send one regular file at a time.");
  }
  return real.string();
}

Result<std::string> Fences::DownloadFolder(const std::string& sub) const {
  fs::path s(sub);
  auto refuse = [&] {
    return ui::NewSyntaxError(
        fmt::format("{} is outside the folder zorv-mcp may download into.", sub),
        fmt::format("Downloads write only under {}. Give a folder inside it, like "
                    "\"exports\", or leave it out to use the folder itself.",
                    downloadRoot));
  };
  if (s.is_absolute() || sub.find('\0') != std::string::npos) return refuse();
  std::error_code ec;
  // The part that exists is resolved through its symlinks, so a link inside the root that
  // points elsewhere is caught; ".." is folded away before the comparison.
  fs::path real = fs::weakly_canonical(fs::path(downloadRoot) / s, ec);
  if (ec) return refuse();
  std::string folder = real.lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!Inside(downloadRoot, folder)) return refuse();
  return folder;
}

Result<Fences> NewFences(const std::string& cwd, const std::string& uploadRoot,
                         const std::string& downloadRoot) {
  std::error_code ec;
  fs::path up = uploadRoot.empty() ? fs::path(cwd) : fs::absolute(uploadRoot, ec);
  fs::path realUp = fs::canonical(up, ec);
  if (ec || !fs::is_directory(realUp, ec)) {
    return ui::NewSyntaxError(fmt::format("The upload root {} isn't a folder.", up.string()),
                              "--upload-root takes an existing folder.");
  }
  fs::path down =
      downloadRoot.empty() ? fs::path(cwd) / "zorv-downloads" : fs::absolute(downloadRoot, ec);
  fs::path realDown = fs::weakly_canonical(down, ec);
  if (ec) {
    return ui::NewSyntaxError(fmt::format("The download root {} can't be used.", down.string()),
                              "--download-root takes a folder, existing or to be made.");
  }
  std::string d = realDown.lexically_normal().string();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return Fences{.uploadRoot = realUp.string(), .downloadRoot = d};
}

}  // namespace zorv::mcp
