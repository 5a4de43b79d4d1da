// The sandbox's route handlers and the helpers they share. A handler gets one validated call
// (path ids, typed inputs) and the locked State, and answers with an Out or a Fault. Handlers
// run under the server's lock, one at a time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"
#include "sandbox/links.h"
#include "sandbox/reply.h"
#include "sandbox/server.h"
#include "sandbox/state.h"

namespace zorv::sandbox {

/// One validated request.
struct Call {
  const routes::Route* route = nullptr;
  std::vector<std::string> ids;  // the path's placeholder values, in order
  json in = json::object();      // query (typed) for GET and DELETE without body; else body
  std::string idempotencyKey;
};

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

void AddSelectHandlers(HandlerMap& m);
void AddChangeHandlers(HandlerMap& m);
void AddGenerateHandlers(HandlerMap& m);
void AddManageHandlers(HandlerMap& m);
void AddFileHandlers(HandlerMap& m);
/// The answer of a route without a handler of its own: the path's things must exist and be
/// unlocked, what was sent is merged into the first one, and the envelope echoes it.
Result<Out> Generic(Ctx& c);

// Reading inputs.
std::string Str(const json& in, std::string_view key);
std::vector<std::string> List(const json& in, std::string_view key);

// Finding things; each refuses with the not-found code of its kind.
Result<json*> NeedShot(State& st, std::string_view id);
Result<json*> NeedScene(State& st, std::string_view id);
Result<json*> NeedCharacter(State& st, std::string_view id);
Result<json*> NeedSet(State& st, std::string_view id);
Result<json*> NeedThing(State& st, std::string_view id);
Result<json*> NeedProject(State& st, std::string_view id);
Err NotFound(std::string_view id);
/// 409 "locked" when a lock that binds this tool covers the shot or scene.
Err CheckUnlocked(const State& st, std::string_view id);

/// The project a call is about: its projectId, else the one the caller stands in.
Result<std::string> ProjectOf(Ctx& c);
/// A shot as answered: with what it inherits from its scene and its lock state.
json ShotOut(const State& st, const json& shot);
json SceneOut(const State& st, const json& scene);
json CharacterOut(const State& st, const json& ch);

/// The ids a call names: targetIds or shotIds, else the selection's ids, else empty.
Result<std::vector<std::string>> Targets(Ctx& c);
/// A new selection of ids, good for an hour; returns its id.
std::string Remember(State& st, std::string kind, const std::vector<std::string>& ids);

/// Words for summaries: "3 shots", "1 shot".
std::string Count(size_t n, std::string_view word);
/// "posture" for "/v1/shots/{id}/posture", "amountInShot" for ".../amount-in-shot".
std::string AspectOf(const routes::Route& r);

/// Credits one item of an operation costs with these settings; 0 for free edits.
int64_t UnitCost(std::string_view operation, const json& params);
/// Whether ZORV runs this operation in batches.
bool KnownOperation(std::string_view operation);

/// The credits block of an answer.
json CreditsBlock(int64_t estimate, int64_t spent, int64_t before, int64_t after);
/// 402 insufficient_credits when the balance can't cover `cost`.
Err CheckBalance(const State& st, int64_t cost);

}  // namespace zorv::sandbox
