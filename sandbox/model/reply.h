// What a sandbox handler hands back: the parts of a success envelope (`Out`), or a `Fault`
// that the server turns into the error envelope with its status. Pure values; thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"

namespace zorv::sandbox {

using json = nlohmann::json;

/// A refusal with its HTTP status and the error envelope's fields. Travels as an Err so
/// handlers can return it through Result<T> and the server finds it with As<Fault>.
class Fault : public ErrNode {
 public:
  Fault(int status, std::string code, std::string message, std::string remedy, json details,
        bool retryable);
  int status;
  std::string code, message, remedy;
  json details;
  bool retryable;
};

/// A Fault as an Err. `details` must be an object (or null for none).
Err Fail(int status, std::string code, std::string message, std::string remedy = "",
         json details = json::object(), bool retryable = false);

/// The members of a success envelope other than "requestId", which the server adds.
struct Out {
  std::string summary;
  json data = json::object();
  std::optional<json> credits;
  std::optional<json> batch;
  std::optional<json> links;
  std::optional<json> next;
  std::optional<json> assets;
  json warnings = json::array();

  Out& Warn(std::string code, std::string message, int64_t count = 0);
};

/// The success envelope as sent.
json EnvelopeOf(const Out& out, const std::string& requestId);
/// The error envelope as sent; `err` without a Fault inside becomes a 500 "internal".
json ErrorEnvelopeOf(const Err& err, const std::string& requestId, int* status);

/// Words for summaries: "3 shots", "1 shot".
std::string Count(size_t n, std::string_view word);
/// "Shot 12", "Scene 3": a word with a number, as summaries name things.
std::string Named(std::string_view word, int64_t number);

}  // namespace zorv::sandbox
