// The service's reply shapes: the response envelope of a success, and the service `Error` of
// a failure, with their strict decoding (integer fields refuse fractions and strings). Also
// the shared failure sentinels ErrUnreachable and ErrDownload. Pure; thread-safe.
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
  int64_t Estimate = 0;
  int64_t Spent = 0;
  int64_t BalanceBefore = 0;
  int64_t BalanceAfter = 0;
  bool Insufficient = false;
  int64_t ShortBy = 0;
  bool Refundable = false;
  int64_t Refunded = 0;
};

struct BatchBlock {
  std::string BatchID;
  std::string State;
};

struct Warning {
  std::string Code;
  std::string Message;
  int64_t Count = 0;
};

struct Envelope {
  std::string Summary;
  std::optional<json> Data;  // absent when the reply has no "data"; null counts as present
  std::optional<CreditsBlock> Credits;
  std::optional<json> Assets;
  std::optional<BatchBlock> Batch;
  json Links = json::object();
  json Next = json::object();
  std::vector<Warning> Warnings;
  std::string RequestID;
};

struct Response {
  int Status = 0;
  std::string Body;
  api::Envelope Envelope;
};

/// The service's own error, returned for every reply with status 400 or above. Its text is
/// its Message alone.
class Error : public ErrNode {
 public:
  Error(std::string code, std::string message, std::string remedy, json details,
        std::string requestId, bool retryable, int status, std::string body);
  std::string Code, Message, Remedy;
  json Details;
  std::string RequestID;
  bool Retryable = false;
  int Status = 0;
  std::string Body;
};

/// A successful reply whose body this tool cannot read as an envelope. The body is kept, so
/// --json can still print it as it came.
class UnreadableReply : public ErrNode {
 public:
  UnreadableReply(std::string message, std::string body)
      : ErrNode(std::move(message), {}), Body(std::move(body)) {}
  std::string Body;
};

extern const Err ErrUnreachable;  // "could not reach ZORV"
extern const Err ErrDownload;     // "a file didn't download"

/// `s` cut to its first `n` bytes followed by "…" when longer; unchanged otherwise. The cut
/// counts bytes and may split a multi-byte character.
std::string truncate(std::string_view s, size_t n);

/// Decodes a success body; fails when it is not a JSON object of the envelope's shape.
Result<Envelope> DecodeEnvelope(std::string_view body);
/// The service Error for a failed reply: the error envelope when it carries a code, else one
/// made from the status.
Err decodeError(int status, std::string body);

}  // namespace zorv::api
