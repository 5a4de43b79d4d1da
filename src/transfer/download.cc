#include "transfer/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "ui/progress.h"

namespace zorv::transfer {

fetchError::fetchError(std::string n)
    : ErrNode(fmt::format("couldn't download {} from the link ZORV gave us", n),
              {api::ErrDownload, api::ErrUnreachable}),
      name(std::move(n)) {}

namespace {

struct asset {
  std::string URL, Filename, Kind;
};

std::vector<asset> readAssets(const api::Envelope& env) {
  std::vector<asset> out;
  if (!env.Assets || !env.Assets->is_array()) return out;
  for (const auto& a : *env.Assets) {
    if (!a.is_object()) return {};
    auto str = [&a](const char* k) {
      auto it = a.find(k);
      return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.push_back({str("url"), str("filename"), str("kind")});
  }
  return out;
}

Err osErr(const std::string& what, int errnum) {
  return NewErr(fmt::format("{}: {}", what, std::strerror(errnum)));
}

// The temporary file a download is written to; removed unless it was renamed into place.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Err Create(const std::filesystem::path& dir) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = (dir / fmt::format(".zorv-{}", rd())).string();
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        path_ = candidate;
        return {};
      }
      if (errno != EEXIST) return osErr("open " + candidate, errno);
    }
    return NewErr("could not find a free temporary name in " + dir.string());
  }
  Err Write(std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return osErr("write " + path_, errno);
      }
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  Err Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return osErr("close " + path_, errno);
    return {};
  }
  Err RenameTo(const std::string& dest) {
    if (::rename(path_.c_str(), dest.c_str()) != 0) {
      return osErr("rename " + path_ + " " + dest, errno);
    }
    path_.clear();
    return {};
  }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

Err fetch(Context& ctx, const http::Options& opts, const std::string& link,
          const std::filesystem::path& dest) {
  const std::string name = dest.filename().string();
  TempFile tmp;
  Err fileErr;  // a failure of our own file, which stops the transfer
  int status = 0;
  http::Sink sink{.onStatus =
                      [&](int s) {
                        status = s;
                        if (s >= 400) return false;
                        fileErr = tmp.Create(dest.parent_path());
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
    if (fileErr && !tmp.open()) return fileErr;  // the temporary file could not be made
    if (fileErr || Is(reply.error(), http::ErrBodyBroke)) {
      const Err& cause = fileErr ? fileErr : reply.error();
      return Wrap(cause, fmt::format("{} didn't finish downloading: {}", name, cause.Message()));
    }
    return Err::Make<fetchError>(name);
  }
  if (status >= 400 || reply->status >= 400) {
    return NewErr(
        fmt::format("{} didn't download ({}). The link may have expired — run the command again",
                    name, reply->status));
  }
  if (fileErr) return fileErr;
  if (!tmp.open()) {
    // A reply with no body still makes an (empty) file.
    if (Err e = tmp.Create(dest.parent_path())) return e;
  }
  if (Err e = tmp.Close()) return e;
  return tmp.RenameTo(dest.string());
}

bool safeName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('\0') == std::string::npos;
}

std::string lastElement(const std::string& name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

FileName DestinationName(const std::string& filename, const std::string& kind, size_t n) {
  const std::string numbered = fmt::format("{}_{}", kind, n);
  FileName name{.shown = filename.empty() ? numbered : filename, .written = {}};
  if (std::string last = lastElement(name.shown); safeName(last)) {
    name.written = std::move(last);
    return name;
  }
  // The kind comes from the reply as well, so it gets the same trimming; a NUL, which would cut
  // the name short at the system call, becomes "_". Ending in "_<n>", it is never "." or "..".
  name.written = lastElement(numbered);
  std::replace(name.written.begin(), name.written.end(), '\0', '_');
  return name;
}

Result<Downloaded> DownloadFiles(Context& ctx, const ui::Writer& w, const api::Response& resp,
                                 const std::string& folder, const http::Options& opts) {
  Downloaded got;
  auto list = readAssets(resp.Envelope);
  got.listed = !list.empty();
  if (list.empty()) return got;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return Wrap(NewErr(ec.message()), fmt::format("could not make {}: {}", folder, ec.message()));
  }
  ui::Progress progress(ctx, w, "downloading");
  for (size_t i = 0; i < list.size(); ++i) {
    const asset& a = list[i];
    if (a.URL.empty()) continue;
    const FileName name = DestinationName(a.Filename, a.Kind, i + 1);
    progress.Update(fmt::format("downloading {} / {}  {}", i + 1, list.size(), name.shown));
    auto dest = std::filesystem::path(folder) / name.written;
    if (Err e = fetch(ctx, opts, a.URL, dest)) return e;
    got.files.push_back(dest.string());
  }
  return got;
}

Err Download(Context& ctx, const ui::Writer& w, const api::Response& resp,
             const std::string& folder, const http::Options& opts) {
  auto got = DownloadFiles(ctx, w, resp, folder, opts);
  if (!got) return got.error();
  if (!got->listed) {
    w.Errf("  Nothing to download — ZORV has no files for that yet.\n");
  } else {
    w.Errf("  {} file(s) → {}\n", got->files.size(), folder);
  }
  w.Render(resp);
  return {};
}

}  // namespace zorv::transfer
