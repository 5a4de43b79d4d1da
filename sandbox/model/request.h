// An API request as it arrived and as validated, and the ApiService that answers it: the
// server is given one and calls it, the handlers' Api is one. Values; the service is read-only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"
#include "sandbox/model/links.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/state.h"
#include "sandbox/options.h"

namespace zorv::sandbox {

/// One API request as it arrived, past the credentials check. The views point into the
/// caller's request, which outlives the call.
struct Request {
  std::string_view method, path;
  std::multimap<std::string, std::string> query;  // from the request line alone
  std::string_view body;
  std::string idempotencyKey;
};

/// One validated request.
struct Call {
  const routes::Route* route = nullptr;
  std::vector<std::string> ids;  // the path's placeholder values, in order
  json in = json::object();      // query (typed) for GET and DELETE without body; else body
  std::string idempotencyKey;
};

class ApiService {
 public:
  virtual ~ApiService() = default;

  /// The validated call of a request, or the Fault that refuses it. Reads no State, so the
  /// server resolves before it takes its lock.
  virtual Result<Call> Resolve(const Request& req) const = 0;
  /// Answers a validated call over the State; the caller holds the server's lock. `apiBase` and
  /// `appBase` are where the links in answers point.
  virtual Result<Out> Run(const Call& call, State& st, const Options& opt, Links& links,
                          std::string apiBase, std::string appBase) const = 0;
};

}  // namespace zorv::sandbox
