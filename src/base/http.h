// HTTP requests over libcurl: one request and its redirects, the reply in memory or streamed to
// a sink, under one time limit and the caller's cancellation; connections are kept per origin.
// Thread-safe; failures are the kErr values below or the body source's or sink's own error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/err.h"
#include "base/result.h"

namespace zorv::http {

/// The default cap on a reply body held in memory: far above the largest real reply (a
/// selection of 100,000 ids is a few MiB).
inline constexpr int64_t kMaxBodyBytes = int64_t{64} << 20;

/// Header names and values in the order they are sent or were received.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// Fills at most `n` bytes of `buf` and returns how many it wrote: 0 only at the end. An error
/// stops the request and is returned from Do unchanged.
using Source = std::function<Result<size_t>(char* buf, size_t n)>;

/// A request body read piece by piece while it is sent; exactly `length` bytes must come.
struct StreamBody {
  Source read{};
  int64_t length = 0;
  /// Starts the body over from its first byte, for a redirect that keeps the method and the
  /// body (307, 308): the next hop reads all `length` bytes again. Empty for a body that can be
  /// read only once (a pipe): such a redirect then fails with kErrBodyReadOnce.
  std::function<Err()> rewind{};
};

/// No body, a body held in memory, or a streamed one.
using Body = std::variant<std::monostate, std::string, StreamBody>;

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  Body body{};
  /// Covers everything: connecting, every redirect and reading the whole reply.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
  /// Redirects followed at most; one more is an error.
  int maxRedirects = 10;
  /// A redirect to another origin is an error instead of being followed: for requests whose
  /// body is a secret, which a redirect would carry along.
  bool sameOriginRedirects = false;
  /// The most a reply body read into memory may hold; a longer one stops the transfer with
  /// kErrReplyTooLarge. Streamed replies are not limited here.
  int64_t maxBodyBytes = kMaxBodyBytes;
  /// Called once before a reply body read into memory is kept, with the length the reply
  /// declares, when it declares one within 64 MiB: a caller that will parse the body can make
  /// room for what it becomes.
  std::function<void(int64_t length)> onBodyLength{};
};

/// Transport settings that come from the configuration.
struct Options {
  std::string caFile{};  ///< certificate bundle replacing the system's; empty for the default
  std::string caDir{};   ///< folder(s) of hashed certificates; empty for the default
  /// Replaces the time limit of every request when set: lets the fault tests try a reply that
  /// never comes in a second instead of minutes.
  std::optional<std::chrono::milliseconds> timeLimit{};
  /// When set, a transfer that moves fewer than `stallBytes` in this long (counted as a rate
  /// over the window) fails as one that timed out: a link trickling a byte at a time cannot
  /// hold a request for its whole time limit.
  std::optional<std::chrono::seconds> stallLimit{};
  int64_t stallBytes = 1;
  /// When set, no request runs past it: each one's time limit is cut to end there at most.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
};

struct Reply {
  int status = 0;
  std::string url{};  ///< the URL that answered, after redirects
  Headers headers{};
  std::string body{};  ///< the whole body; empty when it went to a sink

  /// The first value of the header `name`, in any letter case; empty when absent.
  std::string Header(std::string_view name) const;
};

/// Where a streamed reply goes. Redirect replies never reach it.
struct Sink {
  /// Called once with the final status before any chunk; false drops the body unread (the
  /// reply is still returned). Empty keeps every body.
  std::function<bool(int status)> onStatus{};
  /// Receives the body in order; an error stops the transfer and is returned from Do as is.
  std::function<Err(std::string_view chunk)> write{};
};

/// The request itself is malformed: method, URL, header or body. Nothing was sent.
extern const Err kErrInvalidRequest;
/// No usable reply: refused connection, name lookup, TLS, the time limit before the status
/// line, or a redirect that may not be followed.
extern const Err kErrNoResponse;
/// The status arrived but the body broke off or ran out of time.
extern const Err kErrBodyBroke;
/// The reply body grew past Request::maxBodyBytes.
extern const Err kErrReplyTooLarge;
/// libcurl could not be loaded, lacks an entry point or an option: nothing was sent.
extern const Err kErrLibrary;
/// A redirect that may not be followed (see CheckRedirect, Request::sameOriginRedirects), an
/// unreadable Location, or one redirect past Request::maxRedirects. Always comes with
/// kErrNoResponse.
extern const Err kErrRedirectRefused;
/// A redirect asked for a streamed body again, and the body has no way to start over. Always
/// comes with kErrNoResponse.
extern const Err kErrBodyReadOnce;
/// Beside kErrNoResponse or kErrBodyBroke: the time limit, the deadline or the stall floor ended
/// the request.
extern const Err kErrTimedOut;

/// The failure of a reply whose body broke off; wraps kErrBodyBroke.
class BrokenBody : public ErrNode {
 public:
  BrokenBody(std::string message, int httpStatus, bool timedOut = false);
  int status = 0;
};

/// Sends `req` and reads the whole reply into Reply::body, up to `req.maxBodyBytes`. Blocks until
/// done, failed, or `ctx` is cancelled (then kErrCancelled).
Result<Reply> Do(const Context& ctx, const Request& req, const Options& opts = {});
/// Sends `req` and streams the reply body to `sink`.
Result<Reply> Do(const Context& ctx, const Request& req, const Sink& sink,
                 const Options& opts = {});

/// Why `req` cannot be sent (wrapping kErrInvalidRequest, or kErrLibrary), or nothing.
Err Check(const Request& req);

/// The absolute URL a Location header points to, resolved against `base`.
Result<std::string> ResolveLocation(std::string_view base, std::string_view location);
/// Why a redirect from `from` to `to` may not be followed (a kErrRedirectRefused): a scheme
/// other than http or https, or a step down from https to plain http off loopback.
Err CheckRedirect(std::string_view from, std::string_view to);

}  // namespace zorv::http
