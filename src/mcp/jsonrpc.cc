/*
 * Turns one line from the client into a Message, a ClientReply or the RpcError to answer, checking
 * size, JSON shape, id, version and method in that order so an error carries the id whenever it
 * could be read; the builders below make the reply, error and notification objects, and Line turns
 * one into text.
 */
#include "mcp/jsonrpc.h"

#include "base/json_read.h"

namespace zorv::mcp {

namespace {

bool ValidId(const json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

Incoming ReadMessage(std::string_view line) {
  // The length is checked before parsing, so a line of 1 << 20 bytes plus one is refused unread,
  // and with no id known its error goes out with a null id.
  if (line.size() > kMaxLine) return RpcError{nullptr, kInvalidRequest, "Request too long"};
  // The reader never recurses and refuses documents nested past its limit.
  json m = ReadJSON(line);
  if (m.is_discarded()) return RpcError{nullptr, kParseError, "Parse error"};
  if (m.is_array()) return RpcError{nullptr, kInvalidRequest, "Batches are not supported"};
  if (!m.is_object()) return RpcError{nullptr, kInvalidRequest, "Invalid Request"};

  auto idIt = m.find("id");
  const bool hasID = idIt != m.end();
  // An id that is neither string nor integer (a float, an object or null) cannot be echoed back,
  // so the error's id is null.
  if (hasID && !ValidId(*idIt)) return RpcError{nullptr, kInvalidRequest, "Invalid Request"};
  json id = hasID ? *idIt : json(nullptr);

  auto version = m.find("jsonrpc");
  if (version == m.end() || *version != "2.0") {
    return RpcError{id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\""};
  }
  auto method = m.find("method");
  if (method == m.end()) {
    // With no method, a message with an id and a result or error is the client's answer to a
    // request of ours; when it holds both, the error wins and result stays null.
    if (hasID && (m.contains("result") || m.contains("error"))) {
      auto err = m.find("error");
      const bool failed = err != m.end();
      return ClientReply{.id = std::move(id),
                         .result = failed ? json(nullptr) : std::move(m["result"]),
                         .error = failed ? std::move(*err) : json(nullptr),
                         .failed = failed};
    }
    return RpcError{id, kInvalidRequest, "Invalid Request: no method"};
  }
  if (!method->is_string()) return RpcError{id, kInvalidRequest, "Invalid Request"};

  json params = json::object();
  // A null params counts as absent, so params is always an object afterwards, empty by default.
  if (auto p = m.find("params"); p != m.end() && !p->is_null()) {
    if (!p->is_object()) return RpcError{id, kInvalidParams, "Invalid params: not an object"};
    params = std::move(*p);
  }
  return Message{std::move(id), !hasID, method->get<std::string>(), std::move(params), line.size()};
}

json Result(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json ErrorReply(const json& id, int code, std::string message, json data) {
  json err = {{"code", code}, {"message", std::move(message)}};
  if (!data.is_null()) err["data"] = std::move(data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(err)}};
}

json Notification(std::string method, json params) {
  return {{"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}};
}

std::string Line(const json& message) {
  // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing, so
  // any reply still makes one line.
  std::string s = message.dump(-1, ' ', false, json::error_handler_t::replace);
  s += '\n';
  return s;
}

}  // namespace zorv::mcp
