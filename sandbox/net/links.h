// Upload and download links: random tokens that stand in for credentials on
// PUT /links/upload/<token> and GET /links/download/<token>, each good for the link lifetime.
// Uploaded bytes are streamed into the sandbox's temporary folder with their SHA-256 taken on
// the way; downloads stream from that folder, from memory, or from a made-up file. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace httplib {
class Server;
}

namespace zorv::sandbox {

struct State;

/// What a download link hands out: a stored asset, or bytes made for this export.
struct DownloadItem {
  std::string assetId;  // when set, the asset's bytes
  std::string filename, contentType, kind;
  std::string content;  // otherwise these bytes
};

/// Hands a receiver each piece of an arriving body in turn; false when the body broke off or
/// the receiver stopped it.
using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>& receive)>;
/// Writes bytes out; false when the other end is gone.
using ByteWriter = std::function<bool(const char*, size_t)>;

/// What an upload link took in.
struct Received {
  std::string assetId;
  int64_t bytes = 0;
};

/// A file on its way out through a download link.
struct Outgoing {
  std::string filename, contentType;
  int64_t size = 0;
  /// Writes up to `length` bytes from `offset`; false to hang up.
  std::function<bool(size_t offset, size_t length, const ByteWriter& write)> send;
};

class Links {
 public:
  Links(std::filesystem::path dir, std::chrono::seconds ttl);

  const std::filesystem::path& Dir() const { return dir_; }
  /// A token for sending `size` bytes of an asset.
  std::string NewUpload(const std::string& assetId, int64_t size);
  /// A token for fetching one item.
  std::string NewDownload(DownloadItem item);

  /// Serves both kinds of link on `srv` with Receive and Send. `st` and `mu` are the server's
  /// state and its lock, taken briefly to read the knobs and to record an upload.
  void Mount(httplib::Server& srv, State& st, std::mutex& mu);

  /// Takes in the bytes sent to upload link `token`, stores them and marks the asset uploaded.
  /// Refusals are Faults: 403 link_expired for a token that is
  /// unknown, used or out of date, 400 size_mismatch when the bytes aren't the size announced,
  /// the knob's status for a refused upload.
  Result<Received> Receive(std::string_view token, std::string contentType, const BodyReader& read,
                           State& st, std::mutex& mu);
  /// Opens what download link `token` hands out. Refusals are Faults: 404 not_found for a token
  /// never issued, 410 link_expired, the knob's status for a refused download.
  Result<Outgoing> Send(std::string_view token, State& st, std::mutex& mu);
  /// Breaks off transfers in flight, so stopping the server doesn't wait for a large file.
  void Stop() { stopping_ = true; }

 private:
  struct Upload {
    std::string assetId;
    int64_t size = 0;
    std::chrono::steady_clock::time_point expires;
  };
  struct Download {
    DownloadItem item;
    std::chrono::steady_clock::time_point expires;
  };

  /// The upload a token stands for, while it is good.
  Result<Upload> ClaimUpload(std::string_view token);
  /// Writes the body into the asset's file, taking its digest; the stored file's SHA-256.
  Result<std::string> Store(const Upload& up, const BodyReader& read, int delayMs, int64_t* got);
  /// The item a token stands for, while it is good.
  Result<DownloadItem> ClaimDownload(std::string_view token);

  std::filesystem::path dir_;
  std::chrono::seconds ttl_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::map<std::string, Upload, std::less<>> uploads_;
  std::map<std::string, Download, std::less<>> downloads_;
};

/// The lower-case hex SHA-256 of a text.
std::string SHA256Hex(const std::string& bytes);

}  // namespace zorv::sandbox
