#include "sandbox/handlers/api.h"

#include "sandbox/handlers/groups.h"

namespace zorv::sandbox {

namespace {

// Every group's handlers, in the order groups.h gives. No two groups handle the same command
// (api_test.cc checks), so the order changes nothing an answer says.
HandlerMap AllHandlers() {
  HandlerMap m;
  AddSelectHandlers(m);
  AddChangeHandlers(m);
  AddShotStructureHandlers(m);
  AddHistoryHandlers(m);
  AddGenerateHandlers(m);
  AddAdviceHandlers(m);
  AddManageHandlers(m);
  AddFileHandlers(m);
  return m;
}

}  // namespace

Api::Api() : handlers_(AllHandlers()) {}

Result<Call> Api::Resolve(const Request& req) const {
  return router_.Resolve(req.method, req.path, req.query, req.body, req.idempotencyKey);
}

Result<Out> Api::Run(const Call& call, State& st, const Options& opt, Links& links,
                     std::string apiBase, std::string appBase) const {
  ++st.requests;
  Ctx ctx{st, opt, call, links, std::move(apiBase), std::move(appBase)};
  auto it = handlers_.find(call.route->Command());
  const size_t changesBefore = st.changes.size();
  Result<Out> out = it != handlers_.end() ? it->second(ctx) : Generic(ctx);
  // A call that made one change of its own says which, as ZORV does, so it can be undone by
  // its id; a batch's items and a call that changed many things are found in the change list.
  if (out && st.changes.size() == changesBefore + 1 && st.changes.back().batchId.empty()) {
    if (!out->links) out->links = json::object();
    (*out->links)["change"] = "/v1/changes/" + st.changes.back().id;
  }
  return out;
}

Result<Out> Api::Answer(const Request& req, State& st, const Options& opt, Links& links,
                        std::string apiBase, std::string appBase) const {
  auto call = Resolve(req);
  if (!call) return call.error();
  return Run(*call, st, opt, links, std::move(apiBase), std::move(appBase));
}

}  // namespace zorv::sandbox
