// Asking the client something while a tool call runs (a form for the person, the folders they
// opened), the same for both revisions: the older ones send a request of the server's own on
// the output and wait for its answer on the input; the stateless one cannot, so the call ends
// asking for input and the client repeats it with the answers, each under the key it was asked
// by. A key names exactly what was asked (QuestionKey), so an answer given to one question never
// answers another. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"

namespace zorv::mcp {

using json = nlohmann::json;

inline constexpr std::string_view kElicit = "elicitation/create";
inline constexpr std::string_view kListRoots = "roots/list";

/// What the client said it can be asked.
struct ClientCaps {
  bool elicitation = false;
  bool roots = false;
  bool rootsListChanged = false;
};

/// The capabilities object of `initialize`, or of a stateless request's _meta. Anything of the
/// wrong shape declares nothing.
ClientCaps ReadCaps(const json& capabilities);

struct Answer {
  enum class Status {
    kAnswered,     ///< `result` holds the client's result object
    kRefused,      ///< the client answered with an error, or with something that is no result
    kCancelled,    ///< no answer will come: the call stopped, reached its limit, the input ended
    kPending,      ///< stateless: asked; the call ends now and comes back with the answer
    kUnsupported,  ///< the client never said it can be asked that
  };
  Status status = Status::kCancelled;
  json result;  ///< an object when kAnswered; null otherwise
};

class ClientAsk {
 public:
  virtual ~ClientAsk() = default;
  virtual const ClientCaps& Caps() const = 0;
  /// Asks the client `method` with `params` and waits for the answer until `ctx` is cancelled or
  /// `deadline` passes. `key` (from QuestionKey) names the question: in the stateless revision
  /// the repeated call's answer is taken only under the key this call would ask by now.
  virtual Answer Ask(std::string_view key, std::string_view method, const json& params,
                     const Context& ctx, std::chrono::steady_clock::time_point deadline) = 0;
};

/// A key for a question: a MAC, under a secret made when the process starts, of the kind of
/// question and everything it was about (`material`, compared as canonical JSON). The same
/// question asked again gets the same key; any change in what it is about gets another, and
/// nobody without the secret can make one up.
std::string QuestionKey(std::string_view kind, const json& material);

/// The older revisions' requests of ours that wait for the client's answer. Ids are "zorv-N",
/// never reused. An answer with an id we never issued, or a second one, is dropped.
class PendingAsks {
 public:
  /// `send` writes one message and says whether it went out; `ended` are the contexts after
  /// whose cancellation no answer can come (the input ended, the output broke).
  PendingAsks(std::function<bool(const json&)> send, std::vector<const Context*> ended);

  /// Sends the request and waits for its answer, `ctx`'s cancellation, the deadline or the end.
  /// A request given up on is withdrawn with a cancellation notice.
  Answer Ask(std::string_view method, const json& params, const Context& ctx,
             std::chrono::steady_clock::time_point deadline);
  /// Hands a client's response (`result`, or `error` when it failed) to the request waiting
  /// on `id`; false when none does.
  bool Deliver(const json& id, const json* result, const json* error);
  /// How many requests wait for an answer.
  size_t Waiting() const;

 private:
  struct Waiter {
    Context answered;  // cancelled once the answer is in
    Answer answer;
  };
  std::function<bool(const json&)> send_;
  std::vector<const Context*> ended_;
  mutable std::mutex mu_;  // guards the two below
  std::map<std::string, std::shared_ptr<Waiter>> waiting_;
  uint64_t next_ = 1;
};

/// The older revisions: asks through `pending`, under what the client declared at `initialize`.
class LiveAsk : public ClientAsk {
 public:
  LiveAsk(PendingAsks& pending, ClientCaps caps) : pending_(pending), caps_(caps) {}
  const ClientCaps& Caps() const override { return caps_; }
  Answer Ask(std::string_view key, std::string_view method, const json& params, const Context& ctx,
             std::chrono::steady_clock::time_point deadline) override;

 private:
  PendingAsks& pending_;
  const ClientCaps caps_;
};

/// The stateless revision: one call's asking. An answer is taken from the call's
/// `inputResponses` under the question's key; a question without one is recorded, and the call
/// ends with InputRequired() instead of its result.
class StatelessAsk : public ClientAsk {
 public:
  /// `params` are the request's: _meta's client capabilities and `inputResponses`.
  explicit StatelessAsk(const json& params);
  const ClientCaps& Caps() const override { return caps_; }
  Answer Ask(std::string_view key, std::string_view method, const json& params, const Context& ctx,
             std::chrono::steady_clock::time_point deadline) override;
  /// Puts a question this call had answered among those it asks again, once it asks anything:
  /// the client repeats the call with the answers to the last questions only, and the call
  /// still needs this one.
  void Repeat(std::string_view key, std::string_view method, const json& params);
  /// True once a question went unanswered: the call's answer is InputRequired().
  bool Asked() const;
  /// The result that asks the client for what this call still needs.
  json InputRequired() const;

 private:
  ClientCaps caps_;
  json responses_;  // an object: key → the client's answer
  mutable std::mutex mu_;
  json requests_ = json::object();  // key → {method, params}
  json repeated_ = json::object();  // the same, of questions answered and asked again
};

}  // namespace zorv::mcp
