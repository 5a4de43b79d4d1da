// zorv-sandbox: the local stand-in for the ZORV service. `Server` listens on 127.0.0.1 only,
// answers every route of the table over a seeded movie, issues and checks tokens, and serves
// upload and download links, over plain HTTP or HTTPS, keeping connections alive. Start and Stop
// may be called from any thread; Stop waits for the listeners to end and removes the sandbox's
// temporary folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/err.h"
#include "sandbox/options.h"

namespace zorv::sandbox {

class Server {
 public:
  explicit Server(Options opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds both ports on 127.0.0.1 and starts serving in the background.
  Err Start();
  /// Stops serving, joins the listener threads and removes the temporary folder. Idempotent.
  void Stop();

  int APIPort() const;
  int AppPort() const;
  /// "http" or "https".
  std::string Scheme() const;
  /// Connections the API port has accepted so far.
  int64_t APIConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A random text of `bytes` random bytes, hex-encoded (from the OpenSSL random source).
std::string RandomHex(size_t bytes);

}  // namespace zorv::sandbox
