#include "api/envelope.h"

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/json_text.h"
#include "shared/log/log.h"

namespace zorv::api {

const Err ErrUnreachable = NewErr("could not reach ZORV");
const Err ErrDownload = NewErr("a file didn't download");

Error::Error(std::string code, std::string message, std::string remedy, json details,
             std::string requestId, bool retryable, int status, std::string body)
    : ErrNode(message, {}),
      Code(std::move(code)),
      Message(std::move(message)),
      Remedy(std::move(remedy)),
      Details(std::move(details)),
      RequestID(std::move(requestId)),
      Retryable(retryable),
      Status(status),
      Body(std::move(body)) {}

namespace {

// Field readers in the manner of a strict record decoder: a missing key or null leaves the
// field as it is; a value of the wrong kind makes the whole document unreadable.
struct Reader {
  const json& obj;
  bool ok = true;

  const json* find(const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void str(const char* key, std::string& out) {
    if (const json* v = find(key)) {
      if (v->is_string()) {
        out = v->get<std::string>();
      } else {
        ok = false;
      }
    }
  }
  void i64(const char* key, int64_t& out) {
    if (const json* v = find(key)) {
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
  void boolean(const char* key, bool& out) {
    if (const json* v = find(key)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else {
        ok = false;
      }
    }
  }
  void object(const char* key, json& out) {
    if (const json* v = find(key)) {
      if (v->is_object()) {
        out = *v;
      } else {
        ok = false;
      }
    }
  }
};

bool decodeCredits(const json& v, CreditsBlock& c) {
  if (!v.is_object()) return false;
  Reader r{v};
  r.i64("estimate", c.Estimate);
  r.i64("spent", c.Spent);
  r.i64("balanceBefore", c.BalanceBefore);
  r.i64("balanceAfter", c.BalanceAfter);
  r.boolean("insufficient", c.Insufficient);
  r.i64("shortBy", c.ShortBy);
  r.boolean("refundable", c.Refundable);
  r.i64("refunded", c.Refunded);
  return r.ok;
}

bool decodeWarnings(const json& v, std::vector<Warning>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    Warning w;
    if (!e.is_null()) {
      if (!e.is_object()) return false;
      Reader r{e};
      r.str("code", w.Code);
      r.str("message", w.Message);
      r.i64("count", w.Count);
      if (!r.ok) return false;
    }
    out.push_back(std::move(w));
  }
  return true;
}

}  // namespace

std::string truncate(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  return std::string(s.substr(0, n)) + "…";
}

Result<Envelope> DecodeEnvelope(std::string_view body) {
  static const Err unreadable = NewErr("not an envelope");
  json doc = ReadJSON(body);  // discarded: not JSON, or nested too deep
  if (doc.is_discarded() || !doc.is_object()) return unreadable;
  Envelope env;
  Reader r{doc};
  r.str("summary", env.Summary);
  if (auto it = doc.find("data"); it != doc.end()) env.Data = std::move(*it);
  if (const json* c = r.find("credits")) {
    CreditsBlock block;
    if (!decodeCredits(*c, block)) return unreadable;
    env.Credits = block;
  }
  if (auto it = doc.find("assets"); it != doc.end()) env.Assets = std::move(*it);
  if (const json* b = r.find("batch")) {
    if (!b->is_object()) return unreadable;
    BatchBlock block;
    Reader br{*b};
    br.str("batchId", block.BatchID);
    br.str("state", block.State);
    if (!br.ok) return unreadable;
    env.Batch = block;
  }
  r.object("links", env.Links);
  r.object("next", env.Next);
  if (const json* w = r.find("warnings")) {
    if (!decodeWarnings(*w, env.Warnings)) return unreadable;
  }
  r.str("requestId", env.RequestID);
  if (!r.ok) return unreadable;
  return env;
}

namespace {

Err fromStatus(int status, std::string body) {
  shared::log::Debug("non-envelope error body: {}", truncate(TrimSpace(body), 2000));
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
  return Err::Make<Error>(code, message, remedy, json(), "", false, status, std::move(body));
}

}  // namespace

Err decodeError(int status, std::string body) {
  json doc = ReadJSON(body);  // discarded: not JSON, or nested too deep
  if (!doc.is_discarded() && doc.is_object()) {
    auto it = doc.find("error");
    if (it != doc.end() && it->is_object()) {
      Reader r{*it};
      std::string code, message, remedy, requestId;
      json details;
      bool retryable = false;
      r.str("code", code);
      r.str("message", message);
      r.str("remedy", remedy);
      // Moved, not copied: details may nest as deep as a reply may, and a copy recurses.
      if (auto d = it->find("details"); d != it->end() && d->is_object()) {
        details = std::move(*d);
      } else {
        r.object("details", details);
      }
      r.str("requestId", requestId);
      r.boolean("retryable", retryable);
      if (r.ok && !code.empty()) {
        return Err::Make<Error>(code, message, remedy, std::move(details), requestId, retryable,
                                status, std::move(body));
      }
    }
  }
  return fromStatus(status, std::move(body));
}

}  // namespace zorv::api
