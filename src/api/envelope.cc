/*
 * Decodes service replies strictly: a success body becomes an Envelope and a failed one an Error,
 * where a missing or null field keeps its default and any wrongly typed field makes the whole body
 * unreadable. The private Reader carries that rule for every object, and DecodeCredits and
 * DecodeWarnings apply it to nested blocks. DecodeError prefers the service's own error object and
 * falls back to a status-made Error whenever that object is absent, badly typed, or has no code.
 */
#include "api/envelope.h"

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/json_text.h"
#include "shared/log/log.h"

namespace zorv::api {

const Err kErrUnreachable = NewErr("could not reach ZORV");
const Err kErrDownload = NewErr("a file didn't download");

Error::Error(std::string errCode, std::string errMessage, std::string errRemedy, json errDetails,
             std::string errRequestId, bool isRetryable, int httpStatus, std::string replyBody)
    : ErrNode(errMessage, {}),
      code(std::move(errCode)),
      message(std::move(errMessage)),
      remedy(std::move(errRemedy)),
      details(std::move(errDetails)),
      requestId(std::move(errRequestId)),
      retryable(isRetryable),
      status(httpStatus),
      body(std::move(replyBody)) {}

namespace {

// Field readers in the manner of a strict record decoder: a missing key or null leaves the
// field as it is; a value of the wrong kind makes the whole document unreadable.
struct Reader {
  const json& obj;
  // Stays true until some field has the wrong kind; callers check it once after all their reads,
  // since a failed read leaves its field untouched.
  bool ok = true;

  const json* Find(const char* key) {
    auto it = obj.find(key);
    // A null value is treated like an absent key, so the target keeps its default.
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void Str(const char* key, std::string& out) {
    if (const json* v = Find(key)) {
      if (v->is_string()) {
        out = v->get<std::string>();
      } else {
        ok = false;
      }
    }
  }
  void I64(const char* key, int64_t& out) {
    if (const json* v = Find(key)) {
      // nlohmann stores non-negative integers as unsigned, so a plain 2 takes the second branch;
      // unsigned values above INT64_MAX and any float, such as 1.5, are refused.
      if (v->is_number_integer() && !v->is_number_unsigned()) {
        out = v->get<int64_t>();
      } else if (v->is_number_unsigned() &&
                 v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
        out = static_cast<int64_t>(v->get<uint64_t>());
      } else {
        ok = false;
      }
    }
  }
  void Boolean(const char* key, bool& out) {
    if (const json* v = Find(key)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else {
        ok = false;
      }
    }
  }
  void Object(const char* key, json& out) {
    if (const json* v = Find(key)) {
      if (v->is_object()) {
        out = *v;
      } else {
        ok = false;
      }
    }
  }
};

bool DecodeCredits(const json& v, CreditsBlock& c) {
  if (!v.is_object()) return false;
  Reader r{v};
  r.I64("estimate", c.estimate);
  r.I64("spent", c.spent);
  r.I64("balanceBefore", c.balanceBefore);
  r.I64("balanceAfter", c.balanceAfter);
  r.Boolean("insufficient", c.insufficient);
  r.I64("shortBy", c.shortBy);
  r.Boolean("refundable", c.refundable);
  r.I64("refunded", c.refunded);
  return r.ok;
}

bool DecodeWarnings(const json& v, std::vector<Warning>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    Warning w;
    // A null element still yields a default Warning, so the list keeps one entry per array
    // element.
    if (!e.is_null()) {
      if (!e.is_object()) return false;
      Reader r{e};
      r.Str("code", w.code);
      r.Str("message", w.message);
      r.I64("count", w.count);
      if (!r.ok) return false;
    }
    out.push_back(std::move(w));
  }
  return true;
}

}  // namespace

std::string Truncate(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  return std::string(s.substr(0, n)) + "…";
}

const Err kErrDocumentTooLarge = NewErr("the reply would take too much memory once read");

Result<Envelope> DecodeEnvelope(std::string_view body, size_t maxDocumentBytes) {
  static const Err kUnreadable = NewErr("not an envelope");
  bool tooLarge = false;
  // discarded: not JSON, nested too deep, or past the memory allowed
  json doc = ReadJSONWithin(body, maxDocumentBytes, tooLarge);
  // Checked before the discarded test, so an oversized reply reports kErrDocumentTooLarge rather
  // than plain unreadable.
  if (tooLarge) return kErrDocumentTooLarge;
  if (doc.is_discarded() || !doc.is_object()) return kUnreadable;
  Envelope env;
  Reader r{doc};
  r.Str("summary", env.summary);
  // Looked up on doc directly rather than through Reader, so a null data is kept as present;
  // moving it out leaves the other keys intact for the reads that follow.
  if (auto it = doc.find("data"); it != doc.end()) env.data = std::move(*it);
  if (const json* c = r.Find("credits")) {
    CreditsBlock block;
    if (!DecodeCredits(*c, block)) return kUnreadable;
    env.credits = block;
  }
  if (auto it = doc.find("assets"); it != doc.end()) env.assets = std::move(*it);
  if (const json* b = r.Find("batch")) {
    if (!b->is_object()) return kUnreadable;
    BatchBlock block;
    Reader br{*b};
    br.Str("batchId", block.batchId);
    br.Str("state", block.state);
    if (!br.ok) return kUnreadable;
    env.batch = block;
  }
  r.Object("links", env.links);
  r.Object("next", env.next);
  if (const json* w = r.Find("warnings")) {
    if (!DecodeWarnings(*w, env.warnings)) return kUnreadable;
  }
  r.Str("requestId", env.requestId);
  // Catches wrong kinds from the summary, links, next and requestId reads, which are not checked
  // as they happen.
  if (!r.ok) return kUnreadable;
  return env;
}

namespace {

Err FromStatus(int status, std::string body) {
  shared::log::Debug("non-envelope error body: {}", Truncate(TrimSpace(body), 2000));
  std::string code = "internal", message, remedy;
  if (status == 401 || status == 403) {
    code = "credentials_rejected";
    message = "ZORV rejected the credentials (401/403).";
    remedy = "Run `zorv login` again, or check ZORV_API_KEY.";
  } else if (status == 404) {
    code = "not_found";
    message = "ZORV doesn't have that.";
    remedy = "Check the id. `zorv select` turns a shot or scene number into an id.";
  } else if (status < 500) {
    message = fmt::format("ZORV rejected the request ({}).", status);
    remedy = "Run the command again with --verbose to see what came back.";
  } else {
    message = "ZORV had a problem on their side.";
    remedy = "Try again. If it keeps happening, contact support with the request id.";
  }
  // Status-made errors carry no details and no request id, and are not marked retryable.
  return Err::Make<Error>(code, message, remedy, json(), "", false, status, std::move(body));
}

}  // namespace

Err DecodeError(int status, std::string body) {
  json doc = ReadJSON(body);  // discarded: not JSON, or nested too deep
  if (!doc.is_discarded() && doc.is_object()) {
    auto it = doc.find("error");
    if (it != doc.end() && it->is_object()) {
      Reader r{*it};
      std::string code, message, remedy, requestId;
      json details;
      bool retryable = false;
      r.Str("code", code);
      r.Str("message", message);
      r.Str("remedy", remedy);
      // Moved, not copied: details may nest as deep as a reply may, and a copy recurses.
      if (auto d = it->find("details"); d != it->end() && d->is_object()) {
        details = std::move(*d);
      } else {
        // Reached when details is absent, null or not an object; the last case clears r.ok and so
        // discards the whole error object.
        r.Object("details", details);
      }
      r.Str("requestId", requestId);
      r.Boolean("retryable", retryable);
      // An empty or missing code, or any wrongly typed field, drops the error object, its message
      // included, in favour of the status-made Error.
      if (r.ok && !code.empty()) {
        return Err::Make<Error>(code, message, remedy, std::move(details), requestId, retryable,
                                status, std::move(body));
      }
    }
  }
  return FromStatus(status, std::move(body));
}

}  // namespace zorv::api
