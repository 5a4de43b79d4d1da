// The API's answers without a socket: a request value in, the route's answer (or its Fault)
// out. Api finds the route, checks what came with it and runs the route's handler over the
// State, so handlers are driven as plain function calls — by the tests and by the server alike.
// Read-only after construction.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/router.h"

namespace zorv::sandbox {

/// One API request as it arrived, past the credentials check. The views point into the
/// caller's request, which outlives the call.
struct Request {
  std::string_view method, path;
  std::multimap<std::string, std::string> query;  // from the request line alone
  std::string_view body;
  std::string idempotencyKey;
};

class Api {
 public:
  Api();

  /// The validated call of a request: its route, path ids and typed inputs, or the Fault that
  /// refuses it. Reads no State, so the server resolves before it takes its lock.
  Result<Call> Resolve(const Request& req) const;
  /// Runs a validated call: its route's handler, or Generic for a route without one. The
  /// caller holds the server's lock. `apiBase` and `appBase` are where the links in answers
  /// point.
  Result<Out> Run(const Call& call, State& st, const Options& opt, Links& links,
                  std::string apiBase, std::string appBase) const;
  /// Resolve, then Run.
  Result<Out> Answer(const Request& req, State& st, const Options& opt, Links& links,
                     std::string apiBase = "http://127.0.0.1:9112",
                     std::string appBase = "http://127.0.0.1:9111") const;

 private:
  Router router_;
  HandlerMap handlers_;
};

}  // namespace zorv::sandbox
