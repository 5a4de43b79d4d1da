// A tiny HTTP fault server for tests: listens on 127.0.0.1 at a port the system picks, serves
// one connection at a time on its own thread, records every request it reads, and lets each
// test answer with exact bytes — or with a cut, a stall or nothing at all. One request per
// connection, or several when the server keeps connections alive. Stops (and joins its thread)
// when destroyed. Test-only; header-only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zorv::faults {

/// One request as the server read it.
struct Received {
  std::string method;
  std::string target;  ///< path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// The first value of header `name`, any letter case; nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return std::nullopt;
  }
};

/// The server's side of one connection, handed to the handler.
class Conn {
 public:
  Conn(int fd, int stopFd, int number = 1) : fd_(fd), stopFd_(stopFd), number_(number) {}

  /// Which connection of the server this is, counted from 1.
  int Number() const { return number_; }

  /// Writes `bytes` exactly; false when the client went away first.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  /// Waits until the client closes the connection, the server stops, or `limit` passes —
  /// a reply that never comes.
  void Hold(std::chrono::milliseconds limit = std::chrono::seconds(10)) { HoldUntil(-1, limit); }

  /// Like Hold, but ends once the descriptor `cue` turns readable too, and then returns true —
  /// a reply that comes when the test says so.
  bool HoldUntil(int cue, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[3] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}, {cue, POLLIN, 0}};
      if (::poll(fds, 3, static_cast<int>(left.count())) <= 0) continue;
      if (fds[1].revents != 0) return false;
      if (fds[2].revents != 0) return true;
      if (fds[0].revents == 0) continue;
      char buf[512];
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return false;
    }
  }

  /// Whether the client sends more (or closes) within `limit`, the server still running.
  bool WaitReadable(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    return ::poll(fds, 2, static_cast<int>(limit.count())) > 0 && fds[1].revents == 0;
  }

  /// Reads one request: its head, then a body of Content-Length bytes. nullopt when the
  /// client closed first or the server stopped.
  std::optional<Received> ReadRequest() {
    std::string data;
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(data)) return std::nullopt;
    }
    Received r;
    std::string_view head(data.data(), headEnd);
    const auto firstEnd = head.find("\r\n");
    std::string_view line = head.substr(0, firstEnd);
    const auto sp1 = line.find(' ');
    const auto sp2 = line.find(' ', sp1 + 1);
    r.method = std::string(line.substr(0, sp1));
    r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view rest = firstEnd == std::string_view::npos ? "" : head.substr(firstEnd + 2);
    while (!rest.empty()) {
      const auto end = rest.find("\r\n");
      std::string_view h = rest.substr(0, end);
      rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
      const auto colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    }
    const size_t want =
        std::strtoull(r.Header("content-length").value_or("0").c_str(), nullptr, 10);
    std::string body = data.substr(headEnd + 4);
    while (body.size() < want) {
      if (!ReadMore(body)) break;
    }
    r.body = std::move(body);
    return r;
  }

 private:
  bool ReadMore(std::string& into) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, 10000) <= 0 || fds[1].revents != 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  int stopFd_;
  int number_;
};

/// A complete reply with "Content-Length" matching `body` and "Connection: close".
/// `extraHeaders` is inserted as is ("Name: value\r\n" lines).
inline std::string Reply(int status, std::string_view body, std::string_view extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         std::string(extraHeaders) + "\r\n" + std::string(body);
}

/// Like Reply, but the connection stays open for the next request.
inline std::string KeptReply(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class FaultServer {
 public:
  /// Called on the server's thread for each request, after it has been read and recorded;
  /// the connection is closed when it returns.
  using Handler = std::function<void(Conn&, const Received&)>;

  explicit FaultServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      ::close(listen_);
      throw std::runtime_error("could not start the fault server");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  /// Answers a request and returns whether the connection may carry another one.
  using KeepHandler = std::function<bool(Conn&, const Received&)>;

  /// A server that keeps each connection for further requests while `handler` returns true,
  /// and closes it once it has been idle for `idle`, as servers do.
  FaultServer(std::chrono::milliseconds idle, KeepHandler handler) : FaultServer(Handler()) {
    std::lock_guard lock(mu_);
    idle_ = idle;
    keep_ = std::move(handler);
  }

  /// A server that answers every request with the same bytes.
  static Handler Answer(std::string bytes) {
    return [bytes = std::move(bytes)](Conn& c, const Received&) { c.Send(bytes); };
  }

  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;
  ~FaultServer() {
    const char x = 'x';
    (void)!::write(stop_[1], &x, 1);
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  int Port() const { return port_; }
  /// "http://127.0.0.1:PORT"
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  /// Every request read so far, in order.
  std::vector<Received> Requests() const {
    std::lock_guard lock(mu_);
    return received_;
  }

  /// For each request read so far, the connection it came on, counted from 1.
  std::vector<int> ConnectionOf() const {
    std::lock_guard lock(mu_);
    return connectionOf_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Conn conn(fd, stop_[0], ++connections_);
      std::chrono::milliseconds idle{};
      KeepHandler keep;
      {
        std::lock_guard lock(mu_);
        idle = idle_;
        keep = keep_;
      }
      for (bool again = true; again;) {
        auto req = conn.ReadRequest();
        if (!req) break;
        {
          std::lock_guard lock(mu_);
          received_.push_back(*req);
          connectionOf_.push_back(connections_);
        }
        if (keep) {
          again = keep(conn, *req) && conn.WaitReadable(idle);
        } else {
          handler_(conn, *req);
          again = false;
        }
      }
      ::close(fd);
    }
  }

  Handler handler_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<Received> received_;
  std::vector<int> connectionOf_;
  int connections_ = 0;  // the server's thread only
  std::chrono::milliseconds idle_{};
  KeepHandler keep_;
  std::thread thread_;
};

/// A loopback port with nothing listening on it: connecting is refused.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace zorv::faults
