// The book of upload and download links: random tokens that stand in for credentials, each
// naming what it lets through and good for the link lifetime. Thread-safe (a lock of its own).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zorv::sandbox {

/// What every refusal of a link tells the caller to do.
inline constexpr const char* kFreshLink = "Run the command again to get a fresh link.";

/// What a download link hands out: a stored asset, or bytes made for this export.
struct DownloadItem {
  std::string assetId;  // when set, the asset's bytes
  std::string filename, contentType, kind;
  std::string content;  // otherwise these bytes
};

/// What an upload link lets in: this many bytes of an asset.
struct UploadSlot {
  std::string assetId;
  int64_t size = 0;
};

class Links {
 public:
  explicit Links(std::chrono::seconds ttl);

  /// A token for sending `size` bytes of an asset.
  std::string NewUpload(const std::string& assetId, int64_t size);
  /// A token for fetching one item.
  std::string NewDownload(DownloadItem item);

  /// The upload a token stands for, while it is good: a 403 link_expired Fault for a token that
  /// is unknown, used or out of date (an out-of-date one is forgotten).
  Result<UploadSlot> ClaimUpload(std::string_view token);
  /// Forgets an upload token once its bytes are in: a link takes one upload.
  void SpendUpload(std::string_view token);
  /// The item a token stands for, while it is good: a 404 not_found Fault for a token never
  /// issued, 410 link_expired for one out of date.
  Result<DownloadItem> ClaimDownload(std::string_view token);

 private:
  using Clock = std::chrono::steady_clock;
  struct Upload {
    UploadSlot slot;
    Clock::time_point expires;
  };
  struct Download {
    DownloadItem item;
    Clock::time_point expires;
  };

  std::chrono::seconds ttl_;
  std::mutex mu_;
  std::map<std::string, Upload, std::less<>> uploads_;
  std::map<std::string, Download, std::less<>> downloads_;
};

}  // namespace zorv::sandbox
