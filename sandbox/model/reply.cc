/*
 * Builds the two JSON envelopes the server sends: a success envelope from a handler's Out plus the
 * request id, or an error envelope from an Err. A Fault inside the Err supplies its own status and
 * fields. Any other Err becomes a 500 "internal" whose cause is the Err's message. Fail wraps a
 * Fault as an Err so handlers return refusals like any other error, and Count and Named word the
 * summaries.
 */
#include "sandbox/model/reply.h"

#include <fmt/format.h>

namespace zorv::sandbox {

Fault::Fault(int httpStatus, std::string errCode, std::string errMessage, std::string errRemedy,
             json errDetails, bool isRetryable)
    : ErrNode(errMessage, {}),
      status(httpStatus),
      code(std::move(errCode)),
      message(std::move(errMessage)),
      remedy(std::move(errRemedy)),
      details(errDetails.is_object() ? std::move(errDetails) : json::object()),
      retryable(isRetryable) {}

Err Fail(int status, std::string code, std::string message, std::string remedy, json details,
         bool retryable) {
  return Err::Make<Fault>(status, std::move(code), std::move(message), std::move(remedy),
                          std::move(details), retryable);
}

Out& Out::Warn(std::string code, std::string message, int64_t count) {
  json w = {{"code", std::move(code)}, {"message", std::move(message)}};
  // A count of 0 or less leaves "count" out of the warning, which is why 0 is the default.
  if (count > 0) w["count"] = count;
  warnings.push_back(std::move(w));
  return *this;
}

json EnvelopeOf(const Out& out, const std::string& requestId) {
  json env = {{"summary", out.summary}, {"data", out.data}, {"requestId", requestId}};
  // Optional members appear only when a handler set them, and "warnings" only when at least one
  // was added, so a plain answer carries just summary, data and requestId.
  if (out.credits) env["credits"] = *out.credits;
  if (out.batch) env["batch"] = *out.batch;
  if (out.links) env["links"] = *out.links;
  if (out.next) env["next"] = *out.next;
  if (out.assets) env["assets"] = *out.assets;
  if (!out.warnings.empty()) env["warnings"] = out.warnings;
  return env;
}

json ErrorEnvelopeOf(const Err& err, const std::string& requestId, int* status) {
  const Fault* f = As<Fault>(err);
  json e;
  if (f != nullptr) {
    *status = f->status;
    e = {{"code", f->code},        {"message", f->message},     {"remedy", f->remedy},
         {"requestId", requestId}, {"retryable", f->retryable}, {"details", f->details}};
  } else {
    *status = 500;
    e = {{"code", "internal"},
         {"message", "The sandbox hit a problem of its own."},
         {"remedy", "Try again. If it keeps happening, the sandbox log on stderr says why."},
         {"requestId", requestId},
         {"retryable", true},
         {"details", {{"cause", err ? err.Message() : std::string("unknown")}}}};
  }
  return {{"error", std::move(e)}};
}

std::string Named(std::string_view word, int64_t number) {
  return fmt::format("{} {}", word, number);
}

std::string Count(size_t n, std::string_view word) {
  // Plural by a bare "s": Count(0, "shot") is "0 shots", Count(1, "shot") is "1 shot".
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

}  // namespace zorv::sandbox
