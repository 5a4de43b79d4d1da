// The one-shot HTTP listener of the browser sign-in, internal to it: a socket on 127.0.0.1 that
// answers the browser's redirect and hands the code (or the refusal) to the waiting side.
// Errors: kErrListenerFailed (wrapped), kErrLoginTimeout, kErrLoginDeclined, kErrCancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/err.h"
#include "base/result.h"

namespace zorv::shared::auth {

/// A request head (request line and headers) longer than this without its blank line is not
/// answered: the connection is closed.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

/// Equal texts, compared in time that depends only on the lengths.
bool SameState(std::string_view got, std::string_view want);

/// What the callback hands to the waiting side: a code or an error, never both.
struct CallbackResult {
  std::string code;
  Err err;
};

/// A one-slot queue: the first result posted stays, later ones are dropped. Thread-safe.
class ResultSlot {
 public:
  /// Never blocks; false when a result was already there.
  bool Post(CallbackResult r);
  /// The result, waiting at most `d` for one to arrive.
  std::optional<CallbackResult> WaitFor(std::chrono::milliseconds d);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<CallbackResult> value_;
};

/// A complete HTTP answer of the listener.
struct PageReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

/// The browser's page for a situation of the sign-in.
PageReply WritePage(int status, std::string_view title, std::string_view message);

/// How the listener answers one request target ("/callback?code=…"), and what it then posts.
struct CallbackAnswer {
  PageReply page;
  std::optional<CallbackResult> post = std::nullopt;
};
CallbackAnswer HandleCallback(std::string_view target, std::string_view expectedState);

/// What the listener does with the bytes one connection has sent so far.
struct RequestStep {
  /// False while the request head is incomplete and within kMaxRequestHead: read on.
  bool done = false;
  /// The whole answer (status line, headers, body) to send before closing; empty when the
  /// connection is closed unanswered.
  std::string reply = "";
  std::optional<CallbackResult> post = std::nullopt;
};
RequestStep ReadRequest(std::string_view received, std::string_view expectedState);

/// The listening socket on 127.0.0.1 with a port the system chose; closed on destruction.
class LoopbackListener {
 public:
  /// kErrListenerFailed, wrapped with the system's error, when no socket can be opened.
  static Result<LoopbackListener> Listen();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  LoopbackListener(const LoopbackListener&) = delete;
  ~LoopbackListener();

  int Port() const { return port_; }
  int Fd() const { return fd_; }

 private:
  LoopbackListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  int port_ = 0;
};

/// Serves the listener until the first callback result, the end of `wait`, or the
/// cancellation of `ctx`; the server is shut down (within 2 seconds) and the listener closed
/// before it returns.
Result<std::string> AwaitCallback(const Context& ctx, LoopbackListener listener,
                                  std::string_view expectedState, std::chrono::milliseconds wait);

}  // namespace zorv::shared::auth
