// The API's answers without a socket: a request value in, the route's answer (or its Fault)
// out. Api finds the route, checks what came with it and runs the route's handler over the
// State, so handlers can be driven and tested as plain function calls. Read-only after
// construction; the caller holds the server's lock around Answer.
#pragma once

#include <map>
#include <string>

#include "base/result.h"
#include "sandbox/call.h"
#include "sandbox/router.h"

namespace zorv::sandbox {

/// One API request as it arrived, past the credentials check.
struct Request {
  std::string method, path;
  std::multimap<std::string, std::string> query;  // from the request line alone
  std::string body;
  std::string idempotencyKey;
};

/// Every route handler of the sandbox, by the route's command.
HandlerMap AllHandlers();
/// Runs a validated call: its route's handler, or Generic for a route without one.
Result<Out> Run(const HandlerMap& handlers, Ctx& c);

class Api {
 public:
  Api();

  /// The answer to one request. `apiBase` and `appBase` are where the links in answers point.
  Result<Out> Answer(const Request& req, State& st, const Options& opt, Links& links,
                     std::string apiBase = "http://127.0.0.1:9112",
                     std::string appBase = "http://127.0.0.1:9111") const;

 private:
  Router router_;
  HandlerMap handlers_;
};

}  // namespace zorv::sandbox
