// A throwaway certificate authority for HTTPS on loopback: a CA and a server certificate for
// 127.0.0.1, ::1 and localhost, kept in a folder and reused while they last. Not thread-safe for
// one folder; errors are plain Err values naming the file.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace zorv::sandbox {

/// The files a local CA folder holds.
struct LocalCAFiles {
  std::filesystem::path ca;    ///< the CA certificate, for SSL_CERT_FILE
  std::filesystem::path cert;  ///< the server's certificate
  std::filesystem::path key;   ///< the server's private key (mode 0600)
};

/// The CA and server certificate in `dir`: the ones already there when they are still valid
/// for at least a day, else new ones (the folder is made with mode 0700 when missing). The CA's
/// private key is never written anywhere, so nothing else can be signed with it.
Result<LocalCAFiles> LocalCA(const std::filesystem::path& dir);

}  // namespace zorv::sandbox
