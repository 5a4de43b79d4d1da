// What a client may read besides tool answers: the files zorv-mcp downloaded, read back beneath
// the download root as downloads are written, and a shot or a scene by id, read through the
// service as its get tool reads it; and the completion of those ids from the service's lists.
// Thread-safe, as the Caller it reads through.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/context.h"
#include "mcp/calls.h"

namespace zorv::mcp {

using json = nlohmann::json;

/// A uri that names nothing this server will read.
inline constexpr int kResourceNotFound = -32002;
/// The largest file read back; a bigger one is refused, not cut. Sent as base64 it is 8 MiB,
/// inside the 10 MiB a common client takes in one message.
inline constexpr int64_t kMaxResourceBytes = int64_t{6} << 20;
/// The most ids one completion offers.
inline constexpr size_t kMaxCompletions = 100;

/// A resource request's result, or the JSON-RPC error to answer instead (code not 0).
struct ResourceAnswer {
  json result;
  int code = 0;
  std::string message;
  json data;
};

class Resources {
 public:
  explicit Resources(Caller& caller);

  /// Files are offered when a tool that downloads is reachable; shots and scenes when their
  /// get tools are. Nothing offered: no resources capability, and every request refused.
  bool Offered() const { return files_ || shots_ || scenes_; }
  /// Ids are completed for the templates offered.
  bool Completes() const { return shots_ || scenes_; }

  /// resources/list: nothing is listed; files are reached by the links tool answers give.
  json List() const;
  /// resources/templates/list.
  json Templates() const;
  /// resources/read of params' uri: a file under a download root calls were held to (the
  /// current one, or one of the client's roots before), or a shot or scene.
  ResourceAnswer Read(Context& ctx, const json& params);
  /// completion/complete for a template's id.
  ResourceAnswer Complete(Context& ctx, const json& params);

 private:
  ResourceAnswer ReadFile(const std::string& uri) const;
  ResourceAnswer ReadThrough(Context& ctx, const std::string& uri, const Tool& tool,
                             const std::string& arg, const std::string& id);

  Caller& caller_;
  bool files_ = false;
  const Tool* shots_ = nullptr;  // shot_get, when reachable
  const Tool* scenes_ = nullptr;
  const Tool* shotList_ = nullptr;
  const Tool* sceneList_ = nullptr;
};

}  // namespace zorv::mcp
