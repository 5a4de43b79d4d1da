/*
 * Builds the full handler map from each group's adders and answers one request at a time: the
 * router turns the request into a validated call, and Run sends it to its command's handler or to
 * Generic.
 */
#include "sandbox/api.h"

namespace zorv::sandbox {

HandlerMap AllHandlers() {
  HandlerMap m;
  AddSelectHandlers(m);
  AddChangeHandlers(m);
  AddGenerateHandlers(m);
  AddManageHandlers(m);
  AddFileHandlers(m);
  return m;
}

Result<Out> Run(const HandlerMap& handlers, Ctx& c) {
  auto it = handlers.find(c.call.route->Command());
  return it != handlers.end() ? it->second(c) : Generic(c);
}

Api::Api() : handlers_(AllHandlers()) {}

Result<Out> Api::Answer(const Request& req, State& st, const Options& opt, Links& links,
                        std::string apiBase, std::string appBase) const {
  auto call = router_.Resolve(req.method, req.path, req.query, req.body, req.idempotencyKey);
  // A refused request returns the router's Fault before the counter moves, so st.requests counts
  // only calls that reached a handler.
  if (!call) return call.error();
  ++st.requests;
  Ctx ctx{st, opt, *call, links, std::move(apiBase), std::move(appBase)};
  return Run(handlers_, ctx);
}

}  // namespace zorv::sandbox
