#include "mcp/fences.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/syntax_error.h"

namespace zorv::mcp {

namespace fs = std::filesystem;
using transfer::Fd;

namespace {

std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The part of a root that exists is resolved through its links once, at start; later opens
// then refuse any link that appears on the way.
std::string resolved(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(p, ec);
  return normal(ec ? p : real);
}

fs::path absoluteFrom(const std::string& cwd, const std::string& p) {
  fs::path path(p);
  return path.is_absolute() ? path : fs::path(cwd) / path;
}

// The path `path` names under `root`, relative to the root (empty for the root itself), or
// nothing when it leaves the root. Folding ".." by the names alone is safe because no name on
// the way may be a link when it is opened.
std::optional<std::string> under(const std::string& root, const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = fs::path(root) / p;
  const std::string n = normal(p);
  if (!Inside(root, n)) return std::nullopt;
  if (n.size() == root.size()) return std::string();
  return n.substr(root == "/" ? 1 : root.size() + 1);
}

std::string join(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  return root == "/" ? root + rel : root + "/" + rel;
}

bool hidden(const std::string& rel) {
  for (const auto& name : transfer::PathNames(rel)) {
    if (name.front() == '.') return true;
  }
  return false;
}

bool sameFile(const struct stat& st, const std::string& path) {
  struct stat other;
  return !path.empty() && ::stat(path.c_str(), &other) == 0 && st.st_dev == other.st_dev &&
         st.st_ino == other.st_ino;
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

Err outsideUpload(const std::string& path, const std::string& root) {
  return NewSyntaxError(
      fmt::format("{} is outside the folder zorv-mcp may upload from.", path),
      fmt::format("Uploads read only regular files under {}, given relative to it or "
                  "absolute. A file elsewhere has to be put there first.",
                  root));
}

Err outsideDownload(const std::string& sub, const std::string& root) {
  return NewSyntaxError(
      fmt::format("{} is outside the folder zorv-mcp may download into.", sub),
      fmt::format("Downloads write only under {}. Give a folder inside it, like \"exports\", or "
                  "leave it out to use the folder itself.",
                  root));
}

Err hiddenRefused(const std::string& path, std::string_view what, const std::string& root) {
  return NewSyntaxError(
      fmt::format("{} is hidden (a name in it starts with \".\"), and {}.", path, what),
      fmt::format("Hidden files and folders keep settings and keys, so zorv-mcp stays out of "
                  "them. Give a path under {} whose names don't start with a dot.",
                  root));
}

Err settingsRefused(const std::string& path) {
  return NewSyntaxError(
      fmt::format("{} is in zorv's settings folder, which zorv-mcp never reads or writes.", path),
      "That folder holds the sign-in. Give a path outside it.");
}

Err linkRefused(const std::string& path, std::string_view what) {
  return NewSyntaxError(
      fmt::format("{} is a symbolic link or lies behind one, and {} follow no links.", path, what),
      "Give the path of the file or folder itself, with no link on the way.");
}

Err uploadOpenFailed(const std::string& path, const std::string& root, int errnum) {
  if (errnum == ELOOP || errnum == EXDEV) return linkRefused(path, "uploads");
  if (errnum == ENOENT || errnum == ENOTDIR) {
    return NewSyntaxError(fmt::format("Couldn't find {}.", path),
                          fmt::format("Give the path of a file under {}.", root));
  }
  return NewSyntaxError(fmt::format("Couldn't read {}: {}.", path, std::strerror(errnum)),
                        fmt::format("Give a file under {} that can be read.", root));
}

// The places inside a root that a model never reaches: hidden names, and the settings folder
// unless the root itself lies in it. `rel` is the path under `root`, `shown` as the caller gave it.
Err privateRefused(const std::string& rel, const std::string& root, const std::string& settings,
                   const std::string& shown, std::string_view hiddenRule) {
  if (hidden(rel)) return hiddenRefused(shown, hiddenRule, root);
  if (!settings.empty() && Inside(settings, join(root, rel)) && !Inside(settings, root)) {
    return settingsRefused(shown);
  }
  return {};
}

// Folders of the system itself: their files are the machine's, never a movie's, and some of
// them (/etc/shadow, /proc/self/environ) hold secrets.
constexpr std::string_view kSystemFolders[] = {"/etc", "/proc", "/sys",   "/dev",   "/boot", "/usr",
                                               "/bin", "/lib",  "/lib32", "/lib64", "/sbin"};

std::string RuleBroken(const std::string& path, const std::string& home,
                       const std::vector<std::string>& settings) {
  if (path == "/") return "that is every file on this computer";
  if (!home.empty() && path == home) return "that is your home folder, which holds your keys";
  for (const auto& name : transfer::PathNames(path)) {
    if (name.front() == '.') {
      return fmt::format(
          "it is or lies inside a hidden folder ({}), where settings and keys "
          "are kept",
          name);
    }
  }
  for (const auto& s : settings) {
    if (Inside(s, path)) {
      return fmt::format(
          "it is or lies inside zorv's settings folder ({}), which holds the "
          "sign-in",
          s);
    }
  }
  for (auto system : kSystemFolders) {
    if (Inside(std::string(system), path)) {
      return fmt::format("it is or lies inside {}, a folder of the system", system);
    }
  }
  return "";
}

std::string PickRoot(std::string_view kind, const std::string& home) {
  const bool upload = kind == "upload";
  return fmt::format("Give --{}-root a folder for only what an agent may {}, like {}/movie/{}.",
                     kind, upload ? "send" : "write", home.empty() ? "~" : home,
                     upload ? "refs" : "exports");
}

// A root that would open the whole disk or the whole home folder to a model: the person
// starting the server is told at once, in the flag's terms.
Err tooWide(std::string_view kind, const std::string& root, const std::string& home) {
  std::string wrong;
  if (root == "/") {
    wrong = fmt::format("The {} root can't be /: that is every file on this computer.", kind);
  } else if (!home.empty() && root == home) {
    wrong =
        fmt::format("The {} root can't be your home folder ({}): it holds your keys.", kind, home);
  } else {
    return {};
  }
  return NewSyntaxError(wrong, PickRoot(kind, home));
}

// A root refused is told at once to the person starting the server, in the flag's terms.
Err RootRefused(std::string_view kind, const std::string& shown, const std::string& why,
                const std::string& home) {
  return NewSyntaxError(fmt::format("The {} root can't be {}: {}.", kind, shown, why),
                        PickRoot(kind, home));
}

}  // namespace

bool Inside(const std::string& root, const std::string& path) {
  if (path == root) return true;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

Result<UploadSource> Fences::OpenUpload(const std::string& path) const {
  if (uploadRoot.empty()) {
    return NewSyntaxError("This session reads no files from this computer.",
                          "zorv-mcp uploads only when it is started with an upload root.");
  }
  if (path.empty()) {
    return NewSyntaxError("The path of the file to upload is empty.",
                          fmt::format("Give the path of a file under {}.", uploadRoot));
  }
  if (hasNul(path)) return uploadOpenFailed(path, uploadRoot, ENOENT);
  const auto rel = under(uploadRoot, path);
  if (!rel) return outsideUpload(path, uploadRoot);
  if (Err e = privateRefused(*rel, uploadRoot, settings, path, "uploads never read hidden files")) {
    return e;
  }
  const std::string full = join(uploadRoot, *rel);
  Fd root = transfer::OpenFolderNoLinks(uploadRoot);
  if (!root) return uploadOpenFailed(uploadRoot, uploadRoot, errno);
  // Without blocking, so a pipe put at the path cannot hold the call waiting for a writer.
  Fd f = transfer::OpenBeneath(root.get(), *rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!f) return uploadOpenFailed(path, uploadRoot, errno);
  struct stat st;
  if (::fstat(f.get(), &st) != 0) return uploadOpenFailed(path, uploadRoot, errno);
  if (!S_ISREG(st.st_mode)) {
    return NewSyntaxError(fmt::format("{} isn't a regular file.", path),
                          "Uploads send one regular file at a time.");
  }
  // Another name for the credentials file (a hard link) is still the credentials file.
  if (sameFile(st, credentials)) {
    return NewSyntaxError(fmt::format("{} is zorv's credentials file, which is never sent.", path),
                          "It holds the sign-in. Give another file.");
  }
  return UploadSource{.fd = std::move(f), .path = full};
}

Result<std::string> Fences::UploadPath(const std::string& path) const {
  auto opened = OpenUpload(path);
  if (!opened) return opened.error();
  return std::move(opened->path);
}

Result<std::string> Fences::DownloadFolder(const std::string& sub) const {
  if (fs::path(sub).is_absolute() || hasNul(sub)) return outsideDownload(sub, downloadRoot);
  const auto rel = under(downloadRoot, sub);
  if (!rel) return outsideDownload(sub, downloadRoot);
  if (Err e = privateRefused(*rel, downloadRoot, settings, sub,
                             "downloads never write into hidden folders")) {
    return e;
  }
  return join(downloadRoot, *rel);
}

Result<transfer::Folder> Fences::OpenDownloadFolder(const std::string& folder) const {
  const auto rel = under(downloadRoot, folder);
  if (!fs::path(folder).is_absolute() || !rel) return outsideDownload(folder, downloadRoot);
  Fd root = transfer::OpenFolderNoLinks(downloadRoot, true, 0700);
  Fd dir = root ? transfer::OpenFolderBeneath(root.get(), *rel, true, 0700) : Fd();
  if (!dir) {
    const int errnum = errno;
    if (errnum == ELOOP || errnum == EXDEV) return linkRefused(folder, "downloads");
    if (errnum == ENOTDIR) {
      return NewSyntaxError(fmt::format("{} isn't a folder.", folder),
                            "Give a folder for the files, or leave it out to use the "
                            "download root itself.");
    }
    return NewErr(fmt::format("could not make {}: {}", folder, std::strerror(errnum)));
  }
  struct stat st;
  if (!settings.empty() && ::fstat(dir.get(), &st) == 0 && sameFile(st, settings)) {
    return settingsRefused(folder);
  }
  return transfer::Folder{.fd = std::move(dir), .path = folder};
}

std::string WhyNotRoot(const std::string& path, const std::string& home,
                       const std::string& settings) {
  const std::string written = normal(path);
  std::vector<std::string> settingsAs;
  if (!settings.empty()) settingsAs = {normal(settings), resolved(settings)};
  const std::string homeAs = home.empty() ? "" : normal(home);
  std::string why = RuleBroken(written, homeAs, settingsAs);
  if (why.empty())
    why = RuleBroken(resolved(written), home.empty() ? "" : resolved(home), settingsAs);
  return why;
}

Err RefuseRoots(const Places& p) {
  const std::string settings = p.settings.empty() ? "" : absoluteFrom(p.cwd, p.settings).string();
  const std::string home = p.home.empty() ? "" : resolved(p.home);
  for (const auto& [kind, given] :
       {std::pair<std::string_view, const std::string&>{"upload", p.uploadRoot},
        {"download", p.downloadRoot}}) {
    if (given.empty()) continue;
    const std::string path = absoluteFrom(p.cwd, given).string();
    if (Err e = tooWide(kind, resolved(path), home)) return e;
    if (auto why = WhyNotRoot(path, p.home, settings); !why.empty()) {
      return RootRefused(kind, path, why, home);
    }
  }
  return {};
}

Result<Fences> NewFences(const Places& p) {
  if (Err e = RefuseRoots(p)) return e;
  const std::string home = p.home.empty() ? "" : resolved(p.home);
  Fences f;
  if (!p.settings.empty()) f.settings = resolved(absoluteFrom(p.cwd, p.settings));
  f.credentials = p.credentials;
  if (!p.uploadRoot.empty()) {
    const fs::path up = absoluteFrom(p.cwd, p.uploadRoot);
    std::error_code ec;
    const fs::path real = fs::canonical(up, ec);
    if (ec || !fs::is_directory(real, ec)) {
      return NewSyntaxError(fmt::format("The upload root {} isn't a folder.", up.string()),
                            "--upload-root takes an existing folder.");
    }
    f.uploadRoot = normal(real);
  }
  if (!p.downloadRoot.empty()) {
    f.downloadRoot = resolved(absoluteFrom(p.cwd, p.downloadRoot));
  } else if (!home.empty()) {
    f.downloadRoot = join(home, std::string(kDownloadFolder));
  } else {
    return NewSyntaxError("zorv-mcp has no folder to download into: no home folder is known.",
                          "Give --download-root the folder downloads may write into.");
  }
  return f;
}

}  // namespace zorv::mcp
