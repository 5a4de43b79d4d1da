#include "transfer/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <unordered_set>

#include "base/json_text.h"
#include "base/url.h"
#include "base/utf8.h"

namespace zorv::transfer {

FetchError::FetchError(std::string n)
    : ErrNode(fmt::format("couldn't download {} from the link ZORV gave us", n),
              {api::kErrDownload, api::kErrUnreachable}),
      name(std::move(n)) {}

namespace {

struct Asset {
  std::string url, filename, kind;
};

std::vector<Asset> ReadAssets(const api::Envelope& env) {
  std::vector<Asset> out;
  if (!env.assets || !env.assets->is_array()) return out;
  for (const auto& a : *env.assets) {
    if (!a.is_object()) return {};
    auto str = [&a](const char* k) {
      auto it = a.find(k);
      return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.push_back({str("url"), str("filename"), str("kind")});
  }
  return out;
}

Err OsErr(const std::string& what, int errnum) {
  return NewErr(fmt::format("{}: {}", what, std::strerror(errnum)));
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The extension kept when a name is shortened or numbered: from the last dot on, when that
// dot is not the first byte and what follows it is short and has no space.
size_t ExtensionAt(std::string_view name) {
  constexpr size_t kLongestExtension = 16;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension ||
      name.find(' ', dot) != std::string_view::npos) {
    return name.size();
  }
  return dot;
}

// `stem` + `tag` + `ext` in at most kMaxNameBytes, the stem cut on a character boundary.
std::string Fitted(std::string_view stem, std::string_view tag, std::string_view ext) {
  const size_t room = kMaxNameBytes - std::min(kMaxNameBytes, tag.size() + ext.size());
  if (stem.size() > room) {
    stem = stem.substr(0, CharStart(stem, room));
  }
  std::string out(stem);
  out += tag;
  out += ext;
  return out;
}

// The name `name` would have as the `k`-th file of that name in one download: "a (2).png".
std::string Numbered(const std::string& name, size_t k) {
  const size_t ext = ExtensionAt(name);
  return Fitted(std::string_view(name).substr(0, ext), fmt::format(" ({})", k),
                std::string_view(name).substr(ext));
}

// The `k`-th name a file called `name` may take: the name itself, then "a (2).png" and on.
std::string Candidate(const std::string& name, size_t k) {
  return k == 1 ? name : Numbered(name, k);
}

// How many numbered names beside a kept file are tried before the download gives up.
constexpr size_t kMostNumbered = 1000;

// The temporary file a download is written to, inside the folder's descriptor; removed unless
// it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const Folder& dir) : dir_(dir) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlinkat(dir_.fd.get(), name_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  Err Create() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = fmt::format(".zorv-{}", rd());
      fd_ = ::openat(dir_.fd.get(), candidate.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        name_ = candidate;
        return {};
      }
      if (errno != EEXIST) return OsErr("open " + Shown(candidate), errno);
    }
    return NewErr("could not find a free temporary name in " + dir_.path);
  }
  Err Write(std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return OsErr("write " + Shown(name_), errno);
      }
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  Err Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return OsErr("close " + Shown(name_), errno);
    return {};
  }
  // The rename stays inside the folder's descriptor: whatever now sits at the folder's path,
  // the file lands in the folder that was opened. A link at the destination name is replaced,
  // never followed.
  Err RenameTo(const std::string& dest) {
    if (::renameat(dir_.fd.get(), name_.c_str(), dir_.fd.get(), dest.c_str()) != 0) {
      return OsErr("rename " + Shown(name_) + " " + Shown(dest), errno);
    }
    name_.clear();
    return {};
  }
  // Moves the file to `dest` only where no file has that name: 0, or the errno (EEXIST when
  // one is there). A file system without the no-replace rename gets a hard link, which is
  // likewise made only where the name is free.
  int PlaceNew(const std::string& dest) {
    int rc =
        ::renameat2(dir_.fd.get(), name_.c_str(), dir_.fd.get(), dest.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = ::linkat(dir_.fd.get(), name_.c_str(), dir_.fd.get(), dest.c_str(), 0);
      if (rc == 0) ::unlinkat(dir_.fd.get(), name_.c_str(), 0);
    }
    if (rc != 0) return errno;
    name_.clear();
    return 0;
  }
  bool Open() const { return fd_ >= 0; }

 private:
  std::string Shown(const std::string& name) const { return InFolder(dir_.path, name); }

  const Folder& dir_;
  int fd_ = -1;
  std::string name_;
};

// `message` with the link as messages show it (url::Redact) cut to its host: a download link
// may keep its secret in the path.
std::string WithoutLink(std::string message, const std::string& link) {
  const std::string shown = url::Redact(link);
  const std::string host = url::RedactLink(link);
  if (shown.empty()) return message;
  for (size_t at = message.find(shown); at != std::string::npos;
       at = message.find(shown, at + host.size())) {
    message.replace(at, shown.size(), host);
  }
  return message;
}

// Fetches `link` into a temporary file in `dir` and hands the finished file to `place`, which
// puts it under its name; `name` is what messages call it.
Err Fetch(Context& ctx, const http::Options& opts, const std::string& link, const Folder& dir,
          const std::string& name, const std::function<Err(TempFile&)>& place) {
  TempFile tmp(dir);
  Err fileErr;  // a failure of our own file, which stops the transfer
  int status = 0;
  http::Sink sink{.onStatus =
                      [&](int s) {
                        status = s;
                        if (s >= 400) return false;
                        fileErr = tmp.Create();
                        return !fileErr;
                      },
                  .write = [&](std::string_view chunk) -> Err {
                    if (Err e = tmp.Write(chunk)) {
                      fileErr = e;
                      return e;
                    }
                    return {};
                  }};
  http::Request req{.method = "GET", .url = link, .timeout = std::chrono::seconds(1800)};
  auto reply = http::Do(ctx, req, sink, opts);
  if (!reply) {
    if (ctx.Done()) return ctx.Error();
    if (fileErr && !tmp.Open()) return fileErr;  // the temporary file could not be made
    if (fileErr || Is(reply.error(), http::kErrBodyBroke)) {
      const Err& cause = fileErr ? fileErr : reply.error();
      return Wrap(cause, fmt::format("{} didn't finish downloading: {}", name,
                                     WithoutLink(cause.Message(), link)));
    }
    // The transport's failure stays beneath, for a caller that tells a stall from a refusal.
    const Err fetch = Err::Make<FetchError>(name);
    return WrapAll({fetch, reply.error()}, fetch.Message());
  }
  if (status >= 400 || reply->status >= 400) {
    return NewErr(
        fmt::format("{} didn't download ({}). The link may have expired — run the command again",
                    name, reply->status));
  }
  if (fileErr) return fileErr;
  if (!tmp.Open()) {
    // A reply with no body still makes an (empty) file.
    if (Err e = tmp.Create()) return e;
  }
  if (Err e = tmp.Close()) return e;
  return place(tmp);
}

bool SafeName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('\0') == std::string::npos;
}

std::string LastElement(const std::string& name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// `name` with every code point that steers a terminal or shows as nothing as "_"; true in
// `changed` when there was one.
std::string Plain(const std::string& name, bool& changed) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const Rune r = DecodeRune(name, i);
    if (IsControlRune(r.cp)) {
      out += '_';
      changed = true;
    } else {
      out.append(name, i, r.len);
    }
    i += r.len;
  }
  return out;
}

}  // namespace

FileName DestinationName(const std::string& filename, const std::string& kind, size_t n) {
  const std::string numbered = fmt::format("{}_{}", kind, n);
  FileName name{.shown = filename.empty() ? numbered : filename, .written = {}, .changes = 0};
  std::string last = LastElement(name.shown);
  if (!SafeName(last)) {
    // The kind comes from the reply as well, so it gets the same trimming; a NUL, which would
    // cut the name short at the system call, becomes "_" with the other controls. Ending in
    // "_<n>", it is never "." or "..".
    if (!filename.empty()) name.changes |= kUnusable;
    last = LastElement(numbered);
  }
  bool replaced = false;
  name.written = Plain(last, replaced);
  if (replaced) name.changes |= kReplaced;
  // A reply never makes a hidden file: a dotfile written into a home folder could be read as
  // settings by a shell or any other program.
  if (name.written.front() == '.') {
    name.written.front() = '_';
    name.changes |= kUnhidden;
  }
  if (name.written.size() > kMaxNameBytes) {
    const size_t ext = ExtensionAt(name.written);
    name.written = Fitted(std::string_view(name.written).substr(0, ext), "",
                          std::string_view(name.written).substr(ext));
    name.changes |= kShortened;
  }
  return name;
}

std::string NameChanges(const FileName& name) {
  constexpr std::pair<NameChange, std::string_view> kWords[] = {
      {kUnusable, "the name was unusable"},
      {kReplaced, "invisible or control characters became \"_\""},
      {kUnhidden, "a file from ZORV is never hidden"},
      {kShortened, "shortened to 255 bytes"},
      {kNumbered, "an earlier file had that name"},
      {kKept, "a file of that name was already there and was kept"},
  };
  std::string out;
  for (const auto& [bit, words] : kWords) {
    if ((name.changes & bit) == 0) continue;
    if (!out.empty()) out += "; ";
    out += words;
  }
  return out;
}

Destination FolderAt(const std::string& folder) {
  return {.open = [folder]() -> Result<Folder> {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return Wrap(NewErr(ec.message()), fmt::format("could not make {}: {}", folder, ec.message()));
    }
    Fd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return OsErr("open " + folder, errno);
    return Folder{.fd = std::move(fd), .path = folder};
  }};
}

Downloaded DownloadFiles(Context& ctx, const Reporter& reporter, const api::Response& resp,
                         const Destination& to, const http::Options& opts) {
  Downloaded got;
  auto list = ReadAssets(resp.envelope);
  got.listed = !list.empty();
  if (list.empty()) return got;
  auto folder = to.open();
  if (!folder) {
    got.error = folder.error();
    return got;
  }
  got.folder = PathOf(folder->fd.get(), folder->path);
  auto progress = reporter.Begin(ctx, "downloading");
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < list.size(); ++i) {
    const Asset& a = list[i];
    if (a.url.empty()) continue;
    FileName name = DestinationName(a.filename, a.kind, i + 1);
    // Two listed files of one name are both kept: the later one is numbered, never written
    // over the earlier.
    const std::string plain = name.written;
    size_t k = 1;
    while (taken.count(Candidate(plain, k)) > 0) ++k;
    if (k > 1) {
      name.written = Candidate(plain, k);
      name.changes |= kNumbered;
    }
    // A file already in the folder is kept when the destination says so: the new one takes
    // the next free number, claimed by the rename itself, so a file that appears meanwhile is
    // kept as well.
    auto place = [&](TempFile& tmp) -> Err {
      if (!to.keepExisting) return tmp.RenameTo(name.written);
      for (size_t tries = 0; tries < kMostNumbered; ++tries, ++k) {
        const std::string dest = Candidate(plain, k);
        if (taken.count(dest) > 0) continue;
        const int err = tmp.PlaceNew(dest);
        if (err == 0) {
          if (dest != name.written) name.changes |= kKept;
          name.written = dest;
          return {};
        }
        if (err != EEXIST) return OsErr("rename into " + InFolder(folder->path, dest), err);
      }
      return NewErr(fmt::format("{} already holds {} files named like {}", folder->path,
                                kMostNumbered, plain));
    };
    progress->Update(fmt::format("downloading {} / {}  {}", i + 1, list.size(), name.shown));
    if (Err e = Fetch(ctx, opts, a.url, *folder, name.written, place)) {
      got.error = e;
      got.stoppedAt = name.written;
      return got;
    }
    taken.insert(name.written);
    // Where the folder is now, so a folder moved meanwhile is reported where the file is.
    got.files.push_back(InFolder(PathOf(folder->fd.get(), folder->path), name.written));
    if (name.changes != 0) got.renamed.push_back(std::move(name));
  }
  return got;
}

}  // namespace zorv::transfer
