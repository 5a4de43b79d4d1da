// Browser sign-in: the authorization-code flow with PKCE (S256) through a one-shot HTTP
// listener on 127.0.0.1. BrowserLogin blocks until the browser comes back, the wait runs out or
// the context is cancelled; it returns a new record without saving it. The listener serves on
// one background thread that lives only inside the wait. Errors: ErrListenerFailed (wrapped),
// ErrLoginTimeout, ErrLoginDeclined, ErrCancelled, the callback's refusals, the token
// endpoint's errors.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/err.h"
#include "base/result.h"
#include "shared/auth/credentials.h"
#include "shared/auth/token_endpoint.h"
#include "shared/config/config.h"

namespace zorv::shared::auth {

using CodeExchanger = std::function<Result<TokenResponse>(
    const Context&, std::string_view code, std::string_view verifier, std::string_view redirectURI,
    const Config&)>;

/// What a sign-in depends on besides the configuration; the defaults are the real ones.
struct BrowserLoginOptions {
  std::chrono::milliseconds wait = std::chrono::minutes(5);
  CodeExchanger exchange = exchangeCode;
};

/// Called once with the authorize URL, after the listener is ready and before the wait.
using OpenFunc = std::function<void(const std::string& url)>;

Result<Credentials> BrowserLogin(const Context& ctx, const OpenFunc& open, const Config& cfg,
                                 const BrowserLoginOptions& opts = {});

// The pieces below are the flow's steps, offered for its tests.

/// RFC 4648 base64url without padding.
std::string base64URL(std::string_view bytes);
/// `n` bytes of the cryptographic random source, base64url-encoded.
Result<std::string> randomURLSafe(std::size_t n);
/// The S256 challenge of a verifier; fails only when SHA-256 is unavailable.
Result<std::string> challengeFor(std::string_view verifier);
std::string buildAuthorizeURL(std::string_view redirectURI, std::string_view challenge,
                              std::string_view state, const Config& cfg);
/// Equal texts, compared in time that depends only on the lengths.
bool sameState(std::string_view got, std::string_view want);

/// What the callback hands to the waiting side: a code or an error, never both.
struct callbackResult {
  std::string code;
  Err err;
};

/// A one-slot queue: the first result posted stays, later ones are dropped. Thread-safe.
class resultSlot {
 public:
  /// Never blocks; false when a result was already there.
  bool Post(callbackResult r);
  /// The result, waiting at most `d` for one to arrive.
  std::optional<callbackResult> WaitFor(std::chrono::milliseconds d);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<callbackResult> value_;
};

/// A complete HTTP answer of the listener.
struct pageReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

/// The browser's page for a situation of the sign-in.
pageReply writePage(int status, std::string_view title, std::string_view message);

/// How the listener answers one request target ("/callback?code=…"), and what it then posts.
struct callbackAnswer {
  pageReply page;
  std::optional<callbackResult> post;
};
callbackAnswer handleCallback(std::string_view target, std::string_view expectedState);

/// The listening socket on 127.0.0.1 with a port the system chose; closed on destruction.
class loopbackListener {
 public:
  /// ErrListenerFailed, wrapped with the system's error, when no socket can be opened.
  static Result<loopbackListener> Listen();
  loopbackListener(loopbackListener&& other) noexcept;
  loopbackListener& operator=(loopbackListener&&) = delete;
  loopbackListener(const loopbackListener&) = delete;
  ~loopbackListener();

  int Port() const { return port_; }
  int fd() const { return fd_; }

 private:
  loopbackListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  int port_ = 0;
};

/// Serves the listener until the first callback result, the end of `wait`, or the
/// cancellation of `ctx`; the server is shut down (within 2 seconds) and the listener closed
/// before it returns.
Result<std::string> awaitCallback(const Context& ctx, loopbackListener listener,
                                  std::string_view expectedState, std::chrono::milliseconds wait);

}  // namespace zorv::shared::auth
