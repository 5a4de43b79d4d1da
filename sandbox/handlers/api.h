// The API's answers without a socket: Api finds a request's route, checks what came with it
// and runs the route's handler over the State, for the server and the tests alike. Read-only.
#pragma once

#include <string>

#include "base/result.h"
#include "sandbox/handlers/call.h"
#include "sandbox/handlers/router.h"
#include "sandbox/model/request.h"

namespace zorv::sandbox {

class Api : public ApiService {
 public:
  Api();

  /// The request's route, path ids and typed inputs, or the Fault that refuses it.
  Result<Call> Resolve(const Request& req) const override;
  /// The route's handler, or Generic for a route without one.
  Result<Out> Run(const Call& call, State& st, const Options& opt, Links& links,
                  std::string apiBase, std::string appBase) const override;
  /// Resolve, then Run.
  Result<Out> Answer(const Request& req, State& st, const Options& opt, Links& links,
                     std::string apiBase = "http://127.0.0.1:9112",
                     std::string appBase = "http://127.0.0.1:9111") const;

 private:
  Router router_;
  HandlerMap handlers_;
};

}  // namespace zorv::sandbox
