// The server: reads JSON-RPC lines from the client, answers the protocol's requests in the
// revisions it speaks, and runs tool calls on a small pool of threads, each with a context of
// its own that a cancellation notice (or the end of input) cancels. A running call may ask the
// client something (mcp/ask): in the older revisions by a request of ours whose answer the
// reader hands over, in the stateless one by ending the call asking for input. Every line
// written goes out whole, one writer at a time. Errors of the client's making are answered,
// never fatal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "mcp/ask.h"
#include "mcp/calls.h"
#include "mcp/jsonrpc.h"
#include "mcp/resources.h"

namespace zorv::mcp {

inline constexpr std::string_view kModernVersion = "2026-07-28";
/// Every revision spoken, newest first.
const std::vector<std::string>& SupportedVersions();

class Server {
 public:
  /// Writes every answer to `out` (never closed here); up to `workers` tool calls that reach
  /// the service run at once, and up to kMaxQueued more wait for a place.
  Server(Caller& caller, std::FILE* out, size_t workers = kMaxWorkers);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Service calls running at once, by default.
  static constexpr size_t kMaxWorkers = 16;
  /// Service calls waiting for a place; past this a call is refused at once.
  static constexpr size_t kMaxQueued = 64;
  /// How long the calls received before the input ended have to finish.
  static constexpr std::chrono::seconds kDrainGrace{5};

  /// Serves the lines of `fd` until it ends, `stop` is cancelled or the output breaks. At the
  /// end of input the calls already received are answered (waits cut short, a grace of
  /// kDrainGrace); on a stop or a broken output what still runs is cancelled. Returns 0, or
  /// 130 when `stop` was cancelled.
  int Serve(int fd, const Context& stop);
  /// Handles one line as it came from the client.
  void Handle(std::string_view line);
  /// Cancels every running call and waits up to `grace` for the workers to finish.
  void Shutdown(std::chrono::milliseconds grace);
  /// True once a write to the output failed: the client is gone.
  bool Broken() const { return broken_.Done(); }

 private:
  struct Call {
    // Stops at the first cancellation, a token refresh included: a client's cancellation ends
    // the call at once, and shutdown does not wait on it.
    Context ctx;
    std::atomic<bool> cancelled{false};
  };

  void Send(const json& message);
  void SendLine(const std::string& line);
  void Request(Message m);
  /// An error answer for a request of the newer revision whose _meta is not right; null if fine.
  json CheckModern(const Message& m, bool& modern) const;
  /// Answers `initialize` and keeps what the client declared it can be asked.
  json Initialize(const json& params);
  json Discover() const;
  /// The tools a request sees: in the stateless revision, with the upload tools when the
  /// request's client shares roots that decide uploads; else those of the session's roots.
  const Catalogue& ToolsOf(const Message& m, bool modern) const;
  /// The tools/list pages of `tools` as JSON text, made on first need.
  const std::vector<std::string>& PagesOf(const Catalogue& tools) const;
  /// The answer line of tools/list, or empty after setting the error.
  std::string ListTools(const Message& m, bool modern, int& errCode, std::string& errText) const;
  void StartCall(Message m, bool modern);
  /// Answers a resources or completion request that may reach the service on a worker.
  void StartResource(Message m, bool modern);
  /// Asks the client for its roots on a worker, when it shares them and a flag leaves a root
  /// open; FetchRoots puts the answer in place. The newest question's answer wins.
  void AskRoots();
  void FetchRoots(ClientCaps caps, uint64_t round);
  /// Waits, up to kRootsWait, for the roots asked for to be in place.
  void WaitForRoots();
  /// How long the client has to tell its roots.
  static constexpr std::chrono::seconds kRootsWait{10};
  void RunCall(const std::string& key, std::shared_ptr<Call> c, const Tool* tool, Message m,
               bool modern);
  /// Runs the call and sends its answer unless it was cancelled.
  void AnswerCall(Call& c, const Tool& tool, const Message& m, bool modern);
  void Cancel(const json& params);
  /// Takes no more calls, drops the waiting ones and cancels the running ones, unanswered.
  /// Called with mu_ held.
  void AbandonLocked();
  /// Answers why a request with this key cannot be taken now (an id in use, a full queue) and
  /// returns false; true when it can. Called with mu_ held.
  bool AdmitLocked(const Message& m, const std::string& key);
  /// Queues a job, adding a worker while there is room for one. Called with mu_ held.
  void QueueLocked(std::function<void()> job);
  /// Lets the calls received so far finish, up to `grace`; then cancels the rest.
  void Drain(std::chrono::milliseconds grace);
  /// True when the output is a pipe or socket whose reader has gone.
  bool OutputGone() const;
  void Work();

  Caller& caller_;
  Resources resources_;
  std::FILE* out_;
  const size_t maxWorkers_;
  mutable std::mutex pagesMu_;  // guards the two below
  // The tools/list pages as JSON text, made when first listed; and those of the tools listed
  // once an upload root exists.
  mutable std::vector<std::string> pages_;
  mutable std::map<const Catalogue*, std::vector<std::string>> rootedPages_;
  Context draining_;  // cancelled at the end of input: waits come back at once
  Context broken_;    // cancelled when the output can no longer be written
  // Our requests to the client that wait for its answer; none can come after either of the two
  // above.
  PendingAsks asks_;

  std::mutex capsMu_;                     // guards caps_
  ClientCaps caps_;                       // what the client declared at initialize
  std::atomic<bool> listChanged_{false};  // declared at initialize: roots may change the list

  std::mutex rootsMu_;  // guards the two below, and the putting in place of roots
  std::condition_variable rootsSettled_;
  uint64_t rootsAsked_ = 0;    // questions for roots asked so far
  uint64_t rootsPending_ = 0;  // of them, those not yet answered and put in place

  std::mutex outMu_;  // one line at a time on the output

  std::mutex mu_;  // guards everything below
  std::condition_variable ready_, idle_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, std::shared_ptr<Call>> running_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace zorv::mcp
