// JSON-RPC 2.0 framing: one message per line. ReadMessage checks a line from the client and
// tells a request, a notification, a reply to a request of ours or the error to
// answer; the builders make the lines sent back. Pure; thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace zorv::mcp {

using json = nlohmann::json;

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
/// A protocol revision the server does not speak.
inline constexpr int kUnsupportedVersion = -32022;

/// The longest line read; a longer one is refused unread. The largest real request (a list of
/// ten thousand ids) is a few hundred KiB.
inline constexpr size_t kMaxLine = 1 << 20;

struct Message {
  json id;  ///< a string or an integer; null for a notification
  bool notification;
  std::string method;
  json params;       ///< always an object (empty when the message had none)
  size_t bytes = 0;  ///< the length of the line it came in
};

struct RpcError {
  json id;  ///< the request's id when it could be read, else null
  int code;
  std::string message;
};

/// A reply the client sent to a request of ours: its `result`, or its `error` (whichever it
/// carries; the other is null).
struct ClientReply {
  json id;
  json result;
  json error;
  bool failed = false;  ///< it carries `error`
};

using Incoming = std::variant<Message, RpcError, ClientReply>;

Incoming ReadMessage(std::string_view line);

json Result(const json& id, json result);
json ErrorReply(const json& id, int code, std::string message, json data = nullptr);
json Notification(std::string method, json params);
/// One line of compact JSON (invalid UTF-8 replaced) with its newline.
std::string Line(const json& message);

}  // namespace zorv::mcp
