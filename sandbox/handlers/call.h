// What a route handler gets and gives: one validated call (path ids, typed inputs) and the
// locked State in a Ctx, an Out or a Fault back. Handlers run under the server's lock, one at a
// time; the groups that register them are declared in groups.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"
#include "sandbox/model/links.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/request.h"
#include "sandbox/model/state.h"
#include "sandbox/options.h"

namespace zorv::sandbox {

struct Ctx {
  State& st;
  const Options& opt;
  const Call& call;
  Links& links;
  std::string apiBase;  // "http://127.0.0.1:<port>"
  std::string appBase;
};

using Handler = std::function<Result<Out>(Ctx&)>;
using HandlerMap = std::map<std::string, Handler, std::less<>>;  // by the route's command

}  // namespace zorv::sandbox
