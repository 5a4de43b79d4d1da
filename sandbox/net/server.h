// zorv-sandbox's listeners: the API and the web app on 127.0.0.1, over plain HTTP or HTTPS,
// with tokens, links and the sandbox's own endpoints; /v1/ calls go to the ApiService it is
// given. Start and Stop may be called from any thread; Stop removes the temporary folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/err.h"
#include "sandbox/model/request.h"
#include "sandbox/options.h"

namespace zorv::sandbox {

class Server {
 public:
  /// Answers /v1/ calls with `api`, which outlives the server.
  Server(Options opts, const ApiService& api);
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

}  // namespace zorv::sandbox
