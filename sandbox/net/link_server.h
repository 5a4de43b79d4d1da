// Serves the links of the book (model/links.h) on PUT /links/upload/<token> and
// GET /links/download/<token>: uploads stream into the sandbox's temporary folder with their
// SHA-256 taken on the way; downloads stream from there, from memory or made up. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sandbox/model/links.h"

namespace httplib {
class Server;
}

namespace zorv::sandbox {

struct State;

/// Hands a receiver each piece of an arriving body in turn; false when the body broke off or
/// the receiver stopped it.
using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>& receive)>;
/// Writes bytes out; false when the other end is gone.
using ByteWriter = std::function<bool(const char*, size_t)>;

/// What an upload link took in.
struct Received {
  std::string assetId;
  int64_t bytes = 0;
};

/// A file on its way out through a download link.
struct Outgoing {
  std::string filename, contentType;
  int64_t size = 0;
  /// Writes up to `length` bytes from `offset`; false to hang up.
  std::function<bool(size_t offset, size_t length, const ByteWriter& write)> send;
};

class LinkServer {
 public:
  /// Serves the tokens of `book`, storing uploads in `dir`; both outlive it.
  LinkServer(Links& book, std::filesystem::path dir);

  /// Serves both kinds of link on `srv` with Receive and Send. `st` and `mu` are the server's
  /// state and its lock, taken briefly to read the knobs and to record an upload.
  void Mount(httplib::Server& srv, State& st, std::mutex& mu);

  /// Takes in the bytes sent to upload link `token`, stores them and marks the asset uploaded.
  /// Refusals are Faults: the book's for a token, 400 size_mismatch when the bytes aren't the
  /// size announced, the knob's status for a refused upload.
  Result<Received> Receive(std::string_view token, std::string contentType, const BodyReader& read,
                           State& st, std::mutex& mu);
  /// Opens what download link `token` hands out. Refusals are Faults: the book's for a token,
  /// the knob's status for a refused download.
  Result<Outgoing> Send(std::string_view token, State& st, std::mutex& mu);
  /// Breaks off transfers in flight, so stopping the server doesn't wait for a large file.
  void Stop() { stopping_ = true; }

 private:
  /// Writes the body into the asset's file, taking its digest; the stored file's SHA-256.
  Result<std::string> Store(const UploadSlot& up, const BodyReader& read, int delayMs,
                            int64_t* got);

  Links& book_;
  std::filesystem::path dir_;
  std::atomic<bool> stopping_{false};
};

}  // namespace zorv::sandbox
