/*
 * Issues, checks and spends link tokens under one mutex. Each token is made before the lock is
 * taken and maps to what it lets through, with an expiry of now plus the lifetime. An upload token
 * is checked with ClaimUpload and forgotten by SpendUpload once its bytes are in. A download token
 * can be claimed again and again until it runs out.
 */
#include "sandbox/model/links.h"

#include <utility>

#include "sandbox/helpers.h"
#include "sandbox/model/reply.h"

namespace zorv::sandbox {

Links::Links(std::chrono::seconds ttl) : ttl_(ttl) {}

std::string Links::NewUpload(const std::string& assetId, int64_t size) {
  std::string token = RandomHex(24);
  std::lock_guard lock(mu_);
  uploads_[token] = {{assetId, size}, Clock::now() + ttl_};
  return token;
}

std::string Links::NewDownload(DownloadItem item) {
  std::string token = RandomHex(24);
  std::lock_guard lock(mu_);
  downloads_[token] = {std::move(item), Clock::now() + ttl_};
  return token;
}

Result<UploadSlot> Links::ClaimUpload(std::string_view token) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(token);
  // A token is still good at the very instant it expires, because the test is strictly earlier. An
  // expired upload token is erased here, so a second try reads as unknown.
  if (it == uploads_.end() || it->second.expires < Clock::now()) {
    if (it != uploads_.end()) uploads_.erase(it);
    return Fail(403, "link_expired",
                "This upload link has expired, was already used, or was never issued.", kFreshLink);
  }
  return it->second.slot;
}

void Links::SpendUpload(std::string_view token) {
  std::lock_guard lock(mu_);
  if (auto it = uploads_.find(token); it != uploads_.end()) uploads_.erase(it);
}

Result<DownloadItem> Links::ClaimDownload(std::string_view token) {
  std::lock_guard lock(mu_);
  auto it = downloads_.find(token);
  if (it == downloads_.end()) {
    return Fail(404, "not_found", "This download link was never issued.", kFreshLink);
  }
  // Unlike an upload token, an expired download token is kept, so later calls keep answering 410
  // rather than 404.
  if (it->second.expires < Clock::now()) {
    return Fail(410, "link_expired", "This download link has expired.", kFreshLink);
  }
  return it->second.item;
}

}  // namespace zorv::sandbox
