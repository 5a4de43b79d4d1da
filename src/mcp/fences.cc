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

std::string Normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The part of a root that exists is resolved through its links once, at start; later opens
// then refuse any link that appears on the way.
std::string Resolved(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(p, ec);
  return Normal(ec ? p : real);
}

fs::path AbsoluteFrom(const std::string& cwd, const std::string& p) {
  fs::path path(p);
  return path.is_absolute() ? path : fs::path(cwd) / path;
}

// The path `path` names under `root`, relative to the root (empty for the root itself), or
// nothing when it leaves the root. Folding ".." by the names alone is safe because no name on
// the way may be a link when it is opened.
std::optional<std::string> Under(const std::string& root, const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = fs::path(root) / p;
  const std::string n = Normal(p);
  if (!Inside(root, n)) return std::nullopt;
  if (n.size() == root.size()) return std::string();
  return n.substr(root == "/" ? 1 : root.size() + 1);
}

std::string Join(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  return root == "/" ? root + rel : root + "/" + rel;
}

bool Hidden(const std::string& rel) {
  for (const auto& name : transfer::PathNames(rel)) {
    if (name.front() == '.') return true;
  }
  return false;
}

bool SameFile(const struct stat& st, const std::string& path) {
  struct stat other;
  return !path.empty() && ::stat(path.c_str(), &other) == 0 && st.st_dev == other.st_dev &&
         st.st_ino == other.st_ino;
}

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

Err OutsideUpload(const std::string& path, const std::string& root) {
  return NewSyntaxError(
      fmt::format("{} is outside the folder zorv-mcp may upload from.", path),
      fmt::format("Uploads read only regular files under {}, given relative to it or "
                  "absolute. A file elsewhere has to be put there first.",
                  root));
}

Err OutsideDownload(const std::string& sub, const std::string& root) {
  return NewSyntaxError(
      fmt::format("{} is outside the folder zorv-mcp may download into.", sub),
      fmt::format("Downloads write only under {}. Give a folder inside it, like \"exports\", or "
                  "leave it out to use the folder itself.",
                  root));
}

Err HiddenRefused(const std::string& path, std::string_view what, const std::string& root) {
  return NewSyntaxError(
      fmt::format("{} is hidden (a name in it starts with \".\"), and {}.", path, what),
      fmt::format("Hidden files and folders keep settings and keys, so zorv-mcp stays out of "
                  "them. Give a path under {} whose names don't start with a dot.",
                  root));
}

Err SettingsRefused(const std::string& path) {
  return NewSyntaxError(
      fmt::format("{} is in zorv's settings folder, which zorv-mcp never reads or writes.", path),
      "That folder holds the sign-in. Give a path outside it.");
}

Err LinkRefused(const std::string& path, std::string_view what) {
  return NewSyntaxError(
      fmt::format("{} is a symbolic link or lies behind one, and {} follow no links.", path, what),
      "Give the path of the file or folder itself, with no link on the way.");
}

Err UploadOpenFailed(const std::string& path, const std::string& root, int errnum) {
  if (errnum == ELOOP || errnum == EXDEV) return LinkRefused(path, "uploads");
  if (errnum == ENOENT || errnum == ENOTDIR) {
    return NewSyntaxError(fmt::format("Couldn't find {}.", path),
                          fmt::format("Give the path of a file under {}.", root));
  }
  return NewSyntaxError(fmt::format("Couldn't read {}: {}.", path, std::strerror(errnum)),
                        fmt::format("Give a file under {} that can be read.", root));
}

// The places inside a root that a model never reaches: hidden names, and the settings folder
// unless the root itself lies in it. `rel` is the path under `root`, `shown` as the caller gave it.
Err PrivateRefused(const std::string& rel, const std::string& root, const std::string& settings,
                   const std::string& shown, std::string_view hiddenRule) {
  if (Hidden(rel)) return HiddenRefused(shown, hiddenRule, root);
  if (!settings.empty() && Inside(settings, Join(root, rel)) && !Inside(settings, root)) {
    return SettingsRefused(shown);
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
Err TooWide(std::string_view kind, const std::string& root, const std::string& home) {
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
  if (HasNul(path)) return UploadOpenFailed(path, uploadRoot, ENOENT);
  const auto rel = Under(uploadRoot, path);
  if (!rel) return OutsideUpload(path, uploadRoot);
  if (Err e = PrivateRefused(*rel, uploadRoot, settings, path, "uploads never read hidden files")) {
    return e;
  }
  const std::string full = Join(uploadRoot, *rel);
  Fd root = transfer::OpenFolderNoLinks(uploadRoot);
  if (!root) return UploadOpenFailed(uploadRoot, uploadRoot, errno);
  // Without blocking, so a pipe put at the path cannot hold the call waiting for a writer.
  Fd f = transfer::OpenBeneath(root.get(), *rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!f) return UploadOpenFailed(path, uploadRoot, errno);
  struct stat st;
  if (::fstat(f.get(), &st) != 0) return UploadOpenFailed(path, uploadRoot, errno);
  if (!S_ISREG(st.st_mode)) {
    return NewSyntaxError(fmt::format("{} isn't a regular file.", path),
                          "Uploads send one regular file at a time.");
  }
  // Another name for the credentials file (a hard link) is still the credentials file.
  if (SameFile(st, credentials)) {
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
  if (fs::path(sub).is_absolute() || HasNul(sub)) return OutsideDownload(sub, downloadRoot);
  const auto rel = Under(downloadRoot, sub);
  if (!rel) return OutsideDownload(sub, downloadRoot);
  if (Err e = PrivateRefused(*rel, downloadRoot, settings, sub,
                             "downloads never write into hidden folders")) {
    return e;
  }
  return Join(downloadRoot, *rel);
}

Result<transfer::Folder> Fences::OpenDownloadFolder(const std::string& folder) const {
  const auto rel = Under(downloadRoot, folder);
  if (!fs::path(folder).is_absolute() || !rel) return OutsideDownload(folder, downloadRoot);
  Fd root = transfer::OpenFolderNoLinks(downloadRoot, true, 0700);
  Fd dir = root ? transfer::OpenFolderBeneath(root.get(), *rel, true, 0700) : Fd();
  if (!dir) {
    const int errnum = errno;
    if (errnum == ELOOP || errnum == EXDEV) return LinkRefused(folder, "downloads");
    if (errnum == ENOTDIR) {
      return NewSyntaxError(fmt::format("{} isn't a folder.", folder),
                            "Give a folder for the files, or leave it out to use the "
                            "download root itself.");
    }
    return NewErr(fmt::format("could not make {}: {}", folder, std::strerror(errnum)));
  }
  struct stat st;
  if (!settings.empty() && ::fstat(dir.get(), &st) == 0 && SameFile(st, settings)) {
    return SettingsRefused(folder);
  }
  return transfer::Folder{.fd = std::move(dir), .path = folder};
}

Result<UploadSource> Fences::OpenDownloaded(const std::string& path) const {
  auto outside = [&] {
    return NewSyntaxError(fmt::format("{} is not a file zorv-mcp wrote.", path),
                          fmt::format("Only files under {} can be read back.", downloadRoot));
  };
  if (downloadRoot.empty() || !fs::path(path).is_absolute() || HasNul(path)) return outside();
  for (const auto& name : transfer::PathNames(path)) {
    if (name == "..") return outside();
  }
  const auto rel = Under(downloadRoot, path);
  if (!rel || rel->empty()) return outside();
  if (Err e = PrivateRefused(*rel, downloadRoot, settings, path,
                             "downloads never write into hidden folders")) {
    return e;
  }
  Fd root = transfer::OpenFolderNoLinks(downloadRoot);
  Fd f = root ? transfer::OpenBeneath(root.get(), *rel, O_RDONLY | O_NONBLOCK | O_NOCTTY) : Fd();
  if (!f) {
    const int errnum = errno;
    if (errnum == ELOOP || errnum == EXDEV) return LinkRefused(path, "downloads");
    return NewSyntaxError(fmt::format("Couldn't read {}: {}.", path, std::strerror(errnum)));
  }
  struct stat st;
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return NewSyntaxError(fmt::format("{} isn't a regular file.", path));
  }
  if (SameFile(st, credentials)) return SettingsRefused(path);
  return UploadSource{.fd = std::move(f), .path = Join(downloadRoot, *rel)};
}

std::string WhyNotRoot(const std::string& path, const std::string& home,
                       const std::string& settings) {
  const std::string written = Normal(path);
  std::vector<std::string> settingsAs;
  if (!settings.empty()) settingsAs = {Normal(settings), Resolved(settings)};
  const std::string homeAs = home.empty() ? "" : Normal(home);
  std::string why = RuleBroken(written, homeAs, settingsAs);
  if (why.empty())
    why = RuleBroken(Resolved(written), home.empty() ? "" : Resolved(home), settingsAs);
  return why;
}

Err RefuseRoots(const Places& p) {
  const std::string settings = p.settings.empty() ? "" : AbsoluteFrom(p.cwd, p.settings).string();
  const std::string home = p.home.empty() ? "" : Resolved(p.home);
  for (const auto& [kind, given] :
       {std::pair<std::string_view, const std::string&>{"upload", p.uploadRoot},
        {"download", p.downloadRoot}}) {
    if (given.empty()) continue;
    const std::string path = AbsoluteFrom(p.cwd, given).string();
    if (Err e = TooWide(kind, Resolved(path), home)) return e;
    if (auto why = WhyNotRoot(path, p.home, settings); !why.empty()) {
      return RootRefused(kind, path, why, home);
    }
  }
  return {};
}

Result<Fences> NewFences(const Places& p) {
  if (Err e = RefuseRoots(p)) return e;
  const std::string home = p.home.empty() ? "" : Resolved(p.home);
  Fences f;
  if (!p.settings.empty()) f.settings = Resolved(AbsoluteFrom(p.cwd, p.settings));
  f.credentials = p.credentials;
  if (!p.uploadRoot.empty()) {
    const fs::path up = AbsoluteFrom(p.cwd, p.uploadRoot);
    std::error_code ec;
    const fs::path real = fs::canonical(up, ec);
    if (ec || !fs::is_directory(real, ec)) {
      return NewSyntaxError(fmt::format("The upload root {} isn't a folder.", up.string()),
                            "--upload-root takes an existing folder.");
    }
    f.uploadRoot = Normal(real);
  }
  if (!p.downloadRoot.empty()) {
    f.downloadRoot = Resolved(AbsoluteFrom(p.cwd, p.downloadRoot));
  } else if (!home.empty()) {
    f.downloadRoot = Join(home, std::string(kDownloadFolder));
  } else {
    return NewSyntaxError("zorv-mcp has no folder to download into: no home folder is known.",
                          "Give --download-root the folder downloads may write into.");
  }
  return f;
}

}  // namespace zorv::mcp
