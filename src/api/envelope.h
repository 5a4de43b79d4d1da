// The service's reply shapes: the response envelope of a success, and the service `Error` of
// a failure, with their strict decoding (integer fields refuse fractions and strings). Also
// the shared failure sentinels kErrUnreachable and kErrDownload. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zorv::api {

using json = nlohmann::json;

struct CreditsBlock {
  int64_t estimate = 0;
  int64_t spent = 0;
  int64_t balanceBefore = 0;
  int64_t balanceAfter = 0;
  bool insufficient = false;
  int64_t shortBy = 0;
  bool refundable = false;
  int64_t refunded = 0;
};

struct BatchBlock {
  std::string batchId;
  std::string state;
};

struct Warning {
  std::string code;
  std::string message;
  int64_t count = 0;
};

struct Envelope {
  std::string summary;
  std::optional<json> data;  // absent when the reply has no "data"; null counts as present
  std::optional<CreditsBlock> credits;
  std::optional<json> assets;
  std::optional<BatchBlock> batch;
  json links = json::object();
  json next = json::object();
  std::vector<Warning> warnings;
  std::string requestId;
};

struct Response {
  int status = 0;
  std::string body;
  api::Envelope envelope;
};

/// The service's own error, returned for every reply with status 400 or above. Its text is
/// its Message alone.
class Error : public ErrNode {
 public:
  Error(std::string errCode, std::string errMessage, std::string errRemedy, json errDetails,
        std::string errRequestId, bool isRetryable, int httpStatus, std::string replyBody);
  std::string code, message, remedy;
  json details;
  std::string requestId;
  bool retryable = false;
  int status = 0;
  std::string body;
};

/// A successful reply whose body this tool cannot read as an envelope. The body is kept, so
/// --json can still print it as it came.
class UnreadableReply : public ErrNode {
 public:
  UnreadableReply(std::string message, std::string replyBody)
      : ErrNode(std::move(message), {}), body(std::move(replyBody)) {}
  std::string body;
};

extern const Err kErrUnreachable;  // "could not reach ZORV"
extern const Err kErrDownload;     // "a file didn't download"

/// `s` cut to its first `n` bytes followed by "…" when longer; unchanged otherwise. The cut
/// counts bytes and may split a multi-byte character.
std::string Truncate(std::string_view s, size_t n);

/// Decodes a success body; fails when it is not a JSON object of the envelope's shape.
Result<Envelope> DecodeEnvelope(std::string_view body, size_t maxDocumentBytes = SIZE_MAX);
/// Why DecodeEnvelope refused a body whose document would take more than its maxDocumentBytes.
extern const Err kErrDocumentTooLarge;
/// The service Error for a failed reply: the error envelope when it carries a code, else one
/// made from the status.
Err DecodeError(int status, std::string body);

}  // namespace zorv::api
