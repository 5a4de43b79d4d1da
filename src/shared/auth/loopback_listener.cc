#include "shared/auth/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "base/url.h"
#include "shared/auth/provider.h"

// Written over poll on one thread: libcpp-httplib would load a shared libstdc++, libssl, zlib and
// brotli into every start of zorv (docs/PERFORMANCE.md).

namespace zorv::shared::auth {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A browser opens a connection, sends one small request and waits: these bounds only keep a
// stray or idle client from holding resources while the user decides.
constexpr milliseconds kReadDeadline{10'000};
// Also what bounds the shutdown: an answer being written is the only thing it waits for.
constexpr milliseconds kWriteDeadline{2'000};
// Past this many open connections, a new one closes the oldest.
constexpr std::size_t kMaxClients = 32;
// How often the wait looks at the context: the latency of an interrupt.
constexpr milliseconds kCancelPoll{50};

std::string SysErr(std::string_view op, int errnum) {
  return fmt::format("{}: {}", op, std::strerror(errnum));
}

// Wrapped so callers can still match kErrListenerFailed, with the cause appended to its own
// message.
Err ListenerFailed(std::string_view why) {
  return Wrap(kErrListenerFailed, fmt::format("{}: {}", kErrListenerFailed.Message(), why));
}

// The first value of every name in a query; pairs that do not decode are left out.
std::map<std::string, std::string> FirstValues(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pairs, from "&&" or a trailing "&", are skipped.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto name = url::Unescape(pair.substr(0, eq), true);
    // A pair without "=" is a name with an empty value.
    auto value = url::Unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    // If either part fails to unescape, the whole pair is dropped.
    if (!name || !value) continue;
    // emplace keeps an existing entry, so for "a=1&a=2" a maps to "1".
    out.emplace(std::move(*name), std::move(*value));
  }
  return out;
}

// A missing name and an empty value both give "", and callers treat them alike.
std::string ValueOf(const std::map<std::string, std::string>& q, const char* name) {
  const auto it = q.find(name);
  return it == q.end() ? "" : it->second;
}

// Only the statuses this file sends have their own phrase; any other gets "Status".
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// content-length is the body's size even when withBody is false, so a HEAD answer announces the
// body a GET would get; every connection is closed after one answer.
std::string Serialize(const PageReply& p, bool withBody) {
  std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\ncontent-type: {}\r\ncontent-length: {}\r\nconnection: close\r\n", p.status,
      ReasonPhrase(p.status), p.contentType, p.body.size());
  // HTML pages carry the sign-in's outcome and are marked not to be cached and to send no
  // referrer; rfind at 0 is a prefix test, so a charset parameter still matches.
  if (p.contentType.rfind("text/html", 0) == 0) {
    out += "cache-control: no-store\r\nreferrer-policy: no-referrer\r\n";
  }
  out += "\r\n";
  if (withBody) out += p.body;
  return out;
}

// One client connection of the listener: what it has sent so far and until when it may.
struct Client {
  int fd = -1;
  // Every byte received so far; the whole of it is parsed again after each read.
  std::string head;
  // Fixed at accept: the connection is closed once it passes, however much has arrived.
  Clock::time_point deadline;
};

// Leaves -1, so a second call does nothing and Serve's erase_if sees the client as gone.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Client sockets are non-blocking, so a full send buffer gives EAGAIN. Sending then waits for
// writability until kWriteDeadline from the start, and gives up silently. MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE, and any other error also ends the send.
void SendAll(int fd, std::string_view data) {
  const auto deadline = Clock::now() + kWriteDeadline;
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    return;
  }
}

// Reads what a readable client sent; once its request is complete (or too long), answers it,
// posts what it learned and closes the connection.
void ReadFrom(Client& c, std::string_view state, ResultSlot& slot) {
  char buf[4096];
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  // Nothing to read yet, or interrupted: try again on the next poll.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // 0 is the peer closing and a negative value a hard error; either way the -1 left by CloseFd
  // marks the client for removal.
  if (n <= 0) {
    CloseFd(c.fd);
    return;
  }
  c.head.append(buf, static_cast<std::size_t>(n));
  // A request split over several reads is answered once its blank line arrives. An over-long head
  // gives done with an empty reply, so nothing is sent before closing.
  RequestStep step = ReadRequest(c.head, state);
  if (!step.done) return;
  SendAll(c.fd, step.reply);
  if (step.post) slot.Post(std::move(*step.post));
  ::shutdown(c.fd, SHUT_WR);
  CloseFd(c.fd);
}

// Failures after which accepting can be tried again: a connection that vanished, a full descriptor
// table, or lack of memory or buffers. Serve sleeps 5 ms and retries instead of failing the
// sign-in.
bool TransientAcceptError(int e) {
  return e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED || e == EPROTO ||
         e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == EPERM;
}

// The listener's loop: every connection on one thread, each answered as soon as its request
// head is complete, so an idle connection (a browser's speculative one) never holds up the
// callback. Ends when `wakeFd` becomes readable.
void Serve(int listenFd, int wakeFd, std::string_view state, ResultSlot& slot) {
  std::vector<Client> clients;
  for (;;) {
    // Rebuilt each round: fds[0] is the wake pipe, fds[1] the listener, and fds[i + 2] is
    // clients[i].
    std::vector<pollfd> fds = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
    // The timeout is the nearest client deadline, at most kReadDeadline from now.
    auto next = Clock::now() + kReadDeadline;
    for (const auto& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    const auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count();
    // duration_cast truncates, and the extra 1 ms makes poll return at or after the deadline; a
    // wait of 0 becomes 1.
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait, 0) + 1)) < 0) {
      if (errno == EINTR) continue;
      slot.Post({"", ListenerFailed(SysErr("poll", errno))});
      break;
    }
    // A write to the wake pipe ends the loop before any pending client is read.
    if (fds[0].revents != 0) break;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (fds[i + 2].revents != 0) ReadFrom(clients[i], state, slot);
    }
    const auto now = Clock::now();
    for (auto& c : clients) {
      if (c.fd >= 0 && c.deadline <= now) CloseFd(c.fd);
    }
    // Drops clients that ReadFrom or the expiry closed; the fds indexes are not used after this.
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    if (fds[1].revents == 0) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (TransientAcceptError(errno)) {
        std::this_thread::sleep_for(milliseconds(5));
        continue;
      }
      slot.Post({"", ListenerFailed(SysErr("accept", errno))});
      break;
    }
    // The first client is the oldest accepted; closing it bounds the idle connections without
    // refusing the new one.
    if (clients.size() >= kMaxClients) {
      CloseFd(clients.front().fd);
      clients.erase(clients.begin());
    }
    clients.push_back({fd, "", Clock::now() + kReadDeadline});
  }
  for (auto& c : clients) CloseFd(c.fd);
}

// The background server of one wait: started on construction, shut down on destruction.
class CallbackServer {
 public:
  // The thread captures this and reads state_, which the server owns. That is why copying is
  // deleted and the thread is joined before the members go. If the pipe fails, a failure is posted
  // and no thread starts.
  CallbackServer(const LoopbackListener& l, std::string state, ResultSlot& slot)
      : state_(std::move(state)) {
    if (::pipe2(wake_.data(), O_CLOEXEC) != 0) {
      slot.Post({"", ListenerFailed(SysErr("pipe", errno))});
      return;
    }
    thread_ = std::thread([this, fd = l.Fd(), &slot] { Serve(fd, wake_[0], state_, slot); });
  }
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;
  // One byte makes the read end readable and ends Serve, which closes its clients. Join comes
  // next, and the pipe ends are closed only after it because the thread polls wake_[0].
  ~CallbackServer() {
    if (wake_[1] >= 0) {
      const char b = 1;
      while (::write(wake_[1], &b, 1) < 0 && errno == EINTR) {
      }
    }
    if (thread_.joinable()) thread_.join();
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
  }

 private:
  std::string state_;
  std::array<int, 2> wake_ = {-1, -1};
  std::thread thread_;
};

}  // namespace

// ORs together the XOR of every byte pair instead of returning at the first difference, and
// volatile keeps the loop whole. Only a length mismatch returns early.
bool SameState(std::string_view got, std::string_view want) {
  if (got.size() != want.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    diff = diff | static_cast<unsigned char>(got[i] ^ want[i]);
  }
  return diff == 0;
}

// Check and store under mu_, so of two racing posts exactly one wins; the notify comes after the
// lock is released.
bool ResultSlot::Post(CallbackResult r) {
  {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(r);
  }
  cv_.notify_all();
  return true;
}

// The predicate also covers a result posted before the wait and spurious wakeups. A timeout gives
// nullopt, and the value is returned as a copy, so the slot stays filled.
std::optional<CallbackResult> ResultSlot::WaitFor(milliseconds d) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, d, [this] { return value_.has_value(); });
  return value_;
}

PageReply WritePage(int status, std::string_view title, std::string_view message) {
  // {0} fills both the title and the heading.
  return {status, "text/html; charset=utf-8",
          fmt::format("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>ZORV — "
                      "{0}</title></head>\n<body style=\"font-family:system-ui,sans-serif;"
                      "text-align:center;padding:4rem 1rem\">\n<h1 style=\"font-weight:600\">"
                      "{0}</h1>\n<p style=\"color:#555\">{1}</p>\n</body></html>\n",
                      title, message)};
}

CallbackAnswer HandleCallback(std::string_view target, std::string_view expectedState) {
  // A proxy-style absolute target names the same resource as its path.
  if (target.rfind("http://", 0) == 0) {
    const auto slash = target.find('/', 7);
    target = slash == std::string_view::npos ? "/" : target.substr(slash);
  }
  const auto qmark = target.find('?');
  const auto path = url::Unescape(target.substr(0, qmark), false);
  // Any other path gets 404 and posts nothing, so stray requests such as a favicon leave the wait
  // running.
  if (!path || *path != "/callback") {
    return {{404, "text/plain; charset=utf-8", "404 page not found"}, std::nullopt};
  }
  const auto q = FirstValues(qmark == std::string_view::npos ? "" : target.substr(qmark + 1));
  // The state is checked before error and code, so neither is believed without it; a mismatch
  // posts its own error and ends the wait.
  if (!SameState(ValueOf(q, "state"), expectedState)) {
    return {WritePage(400, "Login failed",
                      "This login response did not match the request. Close this tab and run "
                      "zorv-mcp login again."),
            CallbackResult{"", NewErr("login response did not match the request (state "
                                      "mismatch). Run `zorv-mcp login` again.")}};
  }
  if (const std::string error = ValueOf(q, "error"); !error.empty()) {
    // access_denied maps to kErrLoginDeclined so callers can match it; any other value is quoted
    // in a new error.
    Err why = error == "access_denied"
                  ? kErrLoginDeclined
                  : NewErr(fmt::format(
                        "ZORV refused the login ({}). Run `zorv-mcp login` to try again", error));
    return {WritePage(200, "Login declined", "You can close this tab."), CallbackResult{"", why}};
  }
  if (std::string code = ValueOf(q, "code"); !code.empty()) {
    return {WritePage(200, "Approved", "You can close this tab and return to your terminal."),
            CallbackResult{std::move(code), {}}};
  }
  return {WritePage(400, "Login failed",
                    "ZORV did not return an authorization code. Close this tab and try again."),
          CallbackResult{"", NewErr("ZORV did not return an authorization code. Run `zorv-mcp "
                                    "login` to try again.")}};
}

RequestStep ReadRequest(std::string_view received, std::string_view expectedState) {
  // Both CRLF and bare LF line ends count as the end of the head.
  const bool complete = received.find("\r\n\r\n") != std::string_view::npos ||
                        received.find("\n\n") != std::string_view::npos;
  // An incomplete head is done only past kMaxRequestHead, with an empty reply: 16385 bytes without
  // a blank line close the connection unanswered.
  if (!complete) return {.done = received.size() > kMaxRequestHead};
  // Only the request line matters: the method, and the target with the callback's query.
  const std::string_view line = received.substr(0, received.find_first_of("\r\n"));
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Fewer than two spaces means no target: a plain 400 and nothing posted.
  if (sp2 == std::string_view::npos) {
    return {.done = true,
            .reply = Serialize({400, "text/plain; charset=utf-8", "400 Bad Request"}, true)};
  }
  CallbackAnswer a = HandleCallback(line.substr(sp1 + 1, sp2 - sp1 - 1), expectedState);
  return {.done = true,
          .reply = Serialize(a.page, line.substr(0, sp1) != "HEAD"),
          .post = std::move(a.post)};
}

// Port 0 lets the system pick a free port, read back with getsockname. l owns fd from the start,
// so every early return closes it through the destructor.
Result<LoopbackListener> LoopbackListener::Listen() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return ListenerFailed(SysErr("listen tcp 127.0.0.1:0: socket", errno));
  LoopbackListener l(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return ListenerFailed(SysErr("listen tcp 127.0.0.1:0: bind", errno));
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    return ListenerFailed(SysErr("listen tcp 127.0.0.1:0: listen", errno));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return ListenerFailed(SysErr("listen tcp 127.0.0.1:0: getsockname", errno));
  }
  l.port_ = ntohs(addr.sin_port);
  return l;
}

// other is left with -1 so its destructor does not close the moved socket.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener::~LoopbackListener() { CloseFd(fd_); }

// The listener is taken by value, so the socket is closed when this returns. The server, a local,
// is destroyed first, so its thread is joined before that.
Result<std::string> AwaitCallback(const Context& ctx, LoopbackListener listener,
                                  std::string_view expectedState, milliseconds wait) {
  ResultSlot slot;
  CallbackServer server(listener, std::string(expectedState), slot);
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (ctx.Done()) return ctx.Error();
    const auto now = Clock::now();
    if (now >= deadline) return kErrLoginTimeout;
    // Rounded up, so 0.4 ms left still waits 1 ms instead of 0.
    const auto left = std::chrono::ceil<milliseconds>(deadline - now);
    // Waits in slices of at most kCancelPoll so ctx is checked every 50 ms: with 120 ms left, the
    // waits are 50, 50 and 20.
    if (auto r = slot.WaitFor(std::min(left, kCancelPoll))) {
      if (r->err) return r->err;
      return r->code;
    }
    ctx.Waiting();
  }
}

}  // namespace zorv::shared::auth
