// Upload and download links: random tokens that stand in for credentials on
// PUT /links/upload/<token> and GET /links/download/<token>, each good for the link lifetime.
// Uploaded bytes are streamed into the sandbox's temporary folder with their SHA-256 taken on
// the way; downloads stream from that folder, from memory, or from a made-up file. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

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

class Links {
 public:
  Links(std::filesystem::path dir, std::chrono::seconds ttl);

  const std::filesystem::path& Dir() const { return dir_; }
  /// A token for sending `size` bytes of an asset.
  std::string NewUpload(const std::string& assetId, int64_t size);
  /// A token for fetching one item.
  std::string NewDownload(DownloadItem item);

  /// Serves both kinds of link on `srv`. `st` and `mu` are the server's state and its lock,
  /// taken briefly to read the knobs and to record an upload.
  void Mount(httplib::Server& srv, State& st, std::mutex& mu);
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

  std::filesystem::path dir_;
  std::chrono::seconds ttl_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::map<std::string, Upload> uploads_;
  std::map<std::string, Download> downloads_;
};

/// The lower-case hex SHA-256 of a text.
std::string SHA256Hex(const std::string& bytes);

}  // namespace zorv::sandbox
