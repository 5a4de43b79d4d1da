#include "transfer/upload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/http.h"
#include "base/syntax_error.h"
#include "base/url.h"
#include "transfer/media_type.h"

namespace zorv::transfer {

const Err kErrFileChanged = NewErr("the file changed while it was being sent");
const Err kErrUploadLink = NewErr("the upload link failed");

namespace {

using json = nlohmann::json;

const Err kErrLocalRead = NewErr("a local file could not be read");

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Hashes the bytes handed to it, in order, on a thread of its own, so the digest keeps pace
// with the transfer instead of adding to it. Pieces are copied into a fixed set of buffers
// that are used over and over, so memory stays flat whatever the size of the file.
class Hasher {
 public:
  Hasher() : thread_([this] { Loop(); }) {}
  ~Hasher() { Stop(); }

  void Push(std::string_view chunk) {
    while (!chunk.empty()) {
      std::unique_lock lock(mu_);
      room_.wait(lock, [this] { return !free_.empty(); });
      std::string buf = std::move(free_.back());
      free_.pop_back();
      lock.unlock();
      const size_t n = std::min(chunk.size(), kPiece);
      buf.assign(chunk.data(), n);
      chunk.remove_prefix(n);
      lock.lock();
      queue_.push_back(std::move(buf));
      ready_.notify_one();
    }
  }

  /// Waits for everything pushed so far and returns the digest in hex.
  Result<std::string> Finish() {
    Stop();
    if (sha_.Error()) return sha_.Error();
    return hex_;
  }

 private:
  static constexpr size_t kPiece = 1 << 20;
  static constexpr size_t kBuffers = 6;

  void Loop() {
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty()) break;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      sha_.Update(chunk);
      std::lock_guard lock(mu_);
      free_.push_back(std::move(chunk));
      room_.notify_one();
    }
    hex_ = sha_.FinalHex();
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::string> queue_;
  std::vector<std::string> free_ = std::vector<std::string>(kBuffers);
  bool closed_ = false;
  Sha256 sha_;
  std::string hex_;
  std::thread thread_;  // last: starts once the rest is ready
};

Err Changed(const std::string& path) {
  return Wrap(kErrFileChanged,
              fmt::format("{} changed while it was being sent, so ZORV didn't get the file as it "
                          "is now. Nothing was finalized: upload it again once it has stopped "
                          "changing.",
                          path));
}

Err ReadFailed(const std::string& path, int errnum) {
  return WrapAll({kErrLocalRead, NewErr(std::strerror(errnum))},
                 fmt::format("could not read {}: {}", path, std::strerror(errnum)));
}

// Sends the file to the link and returns the SHA-256 of exactly the bytes that went out.
Result<std::string> Put(Context& ctx, const Reporter& reporter, const http::Options& opts,
                        const std::string& link, const std::string& path, const Fd& f,
                        int64_t size) {
  const std::string name = BaseName(path);
  auto progress = reporter.Begin(ctx, fmt::format("sending {} ({})", name, Bytes(size)));
  // Made anew whenever the link redirects and the file is sent again from its start: the
  // checksum is that of the bytes the last hop carried.
  std::optional<Hasher> hasher(std::in_place);
  int64_t done = 0;

  http::StreamBody body;
  body.length = size;
  body.read = [&](char* buf, size_t n) -> Result<size_t> {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - done));
    if (want == 0) return size_t{0};
    ssize_t got;
    do {
      got = ::read(f.get(), buf, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return ReadFailed(path, errno);
    if (got == 0) return Changed(path);  // it shrank under us
    hasher->Push({buf, static_cast<size_t>(got)});
    done += got;
    progress->Update(fmt::format("sending {}  {} / {}", name, Bytes(done), Bytes(size)));
    return static_cast<size_t>(got);
  };
  // A regular file can be read again from its start, for a link that redirects (307, 308).
  body.rewind = [&]() -> Err {
    if (::lseek(f.get(), 0, SEEK_SET) != 0) return ReadFailed(path, errno);
    hasher.reset();
    hasher.emplace();
    done = 0;
    return {};
  };

  http::Request req{.method = "PUT",
                    .url = link,
                    .headers = {{"Content-Type", ContentType(path)}},
                    .body = std::move(body),
                    .timeout = std::chrono::seconds(1800)};
  http::Sink discard{.onStatus = [](int) { return false; },
                     .write = [](std::string_view) { return Err(); }};
  auto reply = http::Do(ctx, req, discard, opts);
  auto digest = hasher->Finish();
  progress->Stop();

  if (!reply) {
    const Err& e = reply.error();
    if (Is(e, kErrFileChanged) || Is(e, kErrLocalRead)) return e;
    if (ctx.Done()) return ctx.Error();
    if (Is(e, http::kErrInvalidRequest))
      return Wrap(e, "could not build the upload: " + e.Message());
    // The link answered, so the connection is not to blame: say what stopped the file.
    if (Is(e, http::kErrBodyReadOnce)) {
      return Wrap(e, fmt::format("the upload link sent {} somewhere else, and it can be read "
                                 "only once, so it could not be sent again. Nothing was "
                                 "finalized: upload it from a regular file.",
                                 path));
    }
    if (Is(e, http::kErrRedirectRefused)) {
      return Wrap(e,
                  fmt::format("the file didn't upload: {}. Nothing was finalized.", e.Message()));
    }
    return WrapAll({api::kErrUnreachable, kErrUploadLink, e},
                   "could not reach ZORV: the file didn't finish sending");
  }
  if (reply->status >= 400) {
    return NewErr(fmt::format(
        "the file didn't upload ({}). The link ZORV gave us may have expired — try again",
        reply->status));
  }
  // A file that grew while it was read would have sent its old size's worth only.
  char extra;
  if (done != size || ::read(f.get(), &extra, 1) > 0) return Changed(path);
  return digest;
}

Err NotFound(const std::string& path) {
  return NewSyntaxError(fmt::format("Couldn't find {}.", path),
                        "Give the path to a file on this computer. zorv reads it and sends "
                        "it to ZORV — ZORV never sees where it lives.");
}

}  // namespace

std::string Bytes(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  int64_t q = n / 1024;
  int extra = 0;
  while (q >= 1024 && extra < 3) {
    q /= 1024;
    ++extra;
  }
  static constexpr char kUnits[] = {'K', 'M', 'G', 'T'};
  double div = 1024.0;
  for (int i = 0; i < extra; ++i) div *= 1024.0;
  return fmt::format("{:.1f} {}B", static_cast<double>(n) / div, kUnits[extra]);
}

Result<Source> OpenSource(const std::string& path) {
  // Opening without blocking keeps a pipe from waiting for a writer in a call that Ctrl+C
  // cannot end.
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!f) {
    if (errno == ENOENT || errno == ENOTDIR) return NotFound(path);
    return ReadFailed(path, errno);
  }
  return Source{.fd = std::move(f), .path = path};
}

Result<api::Response> UploadFile(Context& ctx, const Reporter& reporter, const api::Client& client,
                                 const std::string& path, const json& bound) {
  // The file is opened once, up front, and only the open descriptor is looked at and read.
  auto source = OpenSource(path);
  if (!source) return source.error();
  return UploadOpened(ctx, reporter, client, std::move(source->fd), path, bound);
}

Result<api::Response> UploadOpened(Context& ctx, const Reporter& reporter,
                                   const api::Client& client, Fd f, const std::string& path,
                                   const json& bound) {
  struct stat st;
  if (::fstat(f.get(), &st) != 0) return ReadFailed(path, errno);
  if (S_ISDIR(st.st_mode)) {
    return NewSyntaxError(
        fmt::format("{} is a folder, not a file.", path),
        "Upload one file per command. Your shell already knows how to do all of them — and it "
        "keeps the order, which matters when you want \"the third one\".",
        "for f in ./outfits/*.png; do zorv asset upload \"$f\" --kind outfit --json; done \\\n"
        "  | jq -r .data.assetId > ids.txt");
  }
  // A pipe or a device has no size to announce.
  if (!S_ISREG(st.st_mode)) {
    return NewSyntaxError(fmt::format("{} isn't a regular file.", path),
                          "Give the path to a file on this computer. zorv reads it and sends "
                          "it to ZORV — ZORV never sees where it lives.");
  }
  if (const int flags = ::fcntl(f.get(), F_GETFL);
      flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return ReadFailed(path, errno);
  }
  // The digest is computed while the file is sent; a library it needs that is missing must
  // stop the upload before anything is sent, not after.
  if (Sha256 probe; probe.Error()) {
    return Wrap(probe.Error(), "cannot upload: " + probe.Error().Message());
  }
  const int64_t size = st.st_size;
  const std::string name = BaseName(path);

  json body = {{"filename", name}, {"sizeBytes", size}};
  for (const auto& [k, v] : bound.items()) body[k] = v;
  if (!body.contains("contentType")) body["contentType"] = ContentType(path);

  Result<api::Response> asked = [&]() -> Result<api::Response> {
    auto progress = reporter.Begin(ctx, "asking ZORV where to put " + name);
    return client.Do(ctx, "POST", "/v1/assets/uploads", {}, &body, "");
  }();
  if (!asked) return asked.error();

  std::string assetId, link;
  const auto& data = asked->envelope.data;
  if (data && data->is_object()) {
    auto str = [&data](const char* k) {
      auto it = data->find(k);
      return it != data->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    assetId = str("assetId");
    link = str("uploadUrl");
  }
  if (assetId.empty()) {
    return NewErr("ZORV sent something we could not read when asked where to put the file");
  }

  auto checksum = Put(ctx, reporter, client.transport, link, path, f, size);
  if (!checksum) return checksum.error();

  json fin = {{"checksum", *checksum}};
  Result<api::Response> done = [&]() -> Result<api::Response> {
    auto progress = reporter.Begin(ctx, "finishing up");
    return client.Do(ctx, "POST", "/v1/assets/" + url::PathSegment(assetId) + "/finalize", {}, &fin,
                     "");
  }();
  return done;
}

}  // namespace zorv::transfer
