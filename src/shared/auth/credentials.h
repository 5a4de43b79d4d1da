// The credentials file: the stored sign-in shared with zorv-mcp, one JSON record at
// cfg.credentialsPath. Reading never fails (problems are warnings); writing replaces the file
// atomically, so a reader sees the old or the new one, and returns the failed step's error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/err.h"
#include "base/result.h"
#include "shared/config/config.h"

namespace zorv::shared::auth {

/// Field order is the key order of the file.
struct Credentials {
  std::string method = {};        ///< "oauth" or "api_key"; always written
  std::string apiKey = {};        ///< apiKey
  std::string accessToken = {};   ///< accessToken
  std::string refreshToken = {};  ///< refreshToken
  int64_t expiresAt = 0;          ///< expiresAt, seconds since 1970 UTC; 0 means no expiry given
  std::string apiUrl = {};        ///< apiUrl: the API the credential was obtained from
  std::string account = {};       ///< account
  std::string savedAt = {};       ///< savedAt, RFC 3339 UTC, whole seconds

  bool operator==(const Credentials&) const = default;
};

/// The stored record, or nothing when the file is missing (silently), unreadable, not a regular
/// file of at most 1 MiB (a FIFO or a device is never waited on or read) or not a valid record
/// (each with a warning that says where and what is wrong, a field by its name and the kind of
/// value found, never what the file holds; given once while the file stays bad the same way, not
/// on every read). The file is never changed.
std::optional<Credentials> ReadCredentials(const Config& cfg);

/// Writes `creds`, stamped with the current time as savedAt, to cfg.credentialsPath (0600),
/// creating missing folders (0700). Goes through a temporary file in the same folder that is
/// removed on every failure, so the previous file stays whole until the final rename; the mode
/// is set on that file's descriptor, so nothing follows a link planted at the path.
Err WriteCredentials(const Config& cfg, Credentials creds);

/// Deletes the file. True when a file was deleted, false when there was none; an error only for
/// a real failure.
Result<bool> ClearCredentials(const Config& cfg);

/// The exact bytes of the file for `creds`: two-space indented JSON with empty optional fields
/// left out, followed by a line break.
std::string EncodeCredentials(const Credentials& creds);

}  // namespace zorv::shared::auth
