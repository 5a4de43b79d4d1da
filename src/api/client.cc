#include "api/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "base/ascii.h"
#include "base/heap.h"
#include "base/json_text.h"
#include "base/url.h"
#include "shared/config/config.h"
#include "shared/log/log.h"

namespace zorv::api {
namespace {

namespace log = shared::log;

constexpr size_t kDebugBodyBytes = 2000;

// Header names are case-insensitive, so a later value replaces an earlier one in any case.
void SetHeader(http::Headers& headers, std::string_view name, std::string value) {
  for (auto& [n, v] : headers) {
    if (EqualFoldASCII(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

// A body as the debug log shows it: a signed link in it keeps its address and loses its query
// string, as messages show links, since the log is pasted into bug reports.
std::string LoggedBody(std::string_view body) { return url::RedactURLs(TrimSpace(body)); }

Err BuildFailed(const Err& cause) {
  return Wrap(cause, "could not build the request: " + cause.Message());
}

}  // namespace

const Err kErrNoRoom = NewErr("no room for the reply");

Result<Response> Client::Do(const Context& ctx, std::string_view method, std::string_view path,
                            const Query& query, const nlohmann::json* body,
                            std::string_view idempotencyKey) const {
  std::string url = cfg.APIBase() + std::string(path);
  if (!query.empty()) url += "?" + url::EncodeQuery(query);

  http::Request req{
      .method = std::string(method), .url = url, .timeout = limit, .maxBodyBytes = maxReplyBytes};
  // The reply itself, then what it becomes once parsed (about four times its size as a
  // document of short strings), with room to spare. A process that shares its heap between
  // callers (take is set) keeps it as it is.
  if (!take) {
    req.onBodyLength = [](int64_t length) { PrepareHeap(8 * static_cast<size_t>(length)); };
  }
  if (body != nullptr) {
    std::string text;
    try {
      text = CompactJSON(*body);
    } catch (const std::exception& e) {
      return BuildFailed(NewErr(e.what()));
    }
    if (log::Enabled(log::Level::kDebug)) log::Debug("{} {} {}", method, url, LoggedBody(text));
    req.body = std::move(text);
  } else {
    log::Debug("{} {}", method, url);
  }
  if (Err e = http::Check(req)) return Is(e, http::kErrLibrary) ? e : BuildFailed(e);

  SetHeader(req.headers, "accept", "application/json");
  if (!cfg.userAgent.empty()) SetHeader(req.headers, "user-agent", cfg.userAgent);
  if (body != nullptr) SetHeader(req.headers, "content-type", "application/json");
  if (!idempotencyKey.empty())
    SetHeader(req.headers, "idempotency-key", std::string(idempotencyKey));
  if (std::string tag = log::TagFrom(ctx); !tag.empty()) {
    SetHeader(req.headers, "x-request-id", std::move(tag));
  }
  if (provider) {
    auto extra = provider->Headers(ctx);
    if (!extra) return extra.error();
    for (auto& [name, value] : *extra) SetHeader(req.headers, name, value);
  }

  auto reply = Read(ctx, req);
  if (!reply) {
    const Err& e = reply.error();
    if (ctx.Done()) return ctx.Error();
    if (Is(e, http::kErrInvalidRequest)) return BuildFailed(e);
    if (Is(e, http::kErrLibrary)) return e;
    if (Is(e, kErrNoRoom)) return e;
    if (Is(e, http::kErrReplyTooLarge)) {
      return Wrap(e, fmt::format("ZORV sent a reply larger than {} MiB (from {} {}), so zorv "
                                 "stopped reading it",
                                 req.maxBodyBytes >> 20, method, path));
    }
    // The transport's failure stays beneath, for a caller that tells a stall from a refusal.
    if (Is(e, http::kErrBodyBroke)) {
      return WrapAll({kErrUnreachable, e}, kErrUnreachable.Message() + ": the reply was cut off");
    }
    log::Debug("transport error: {}", e.Message());
    return WrapAll({kErrUnreachable, e}, fmt::format("{} at {}", kErrUnreachable.Message(),
                                                     shared::ShownURL(cfg.apiUrl)));
  }

  if (log::Enabled(log::Level::kDebug)) {
    log::Debug("<- {} {}", reply->status, Truncate(LoggedBody(reply->body), kDebugBodyBytes));
  }
  if (reply->status >= 400) return DecodeError(reply->status, std::move(reply->body));
  constexpr size_t kLeastDocumentBytes = size_t{64} << 20;
  const size_t docCap =
      maxDocumentBytes.value_or(std::max(kLeastDocumentBytes, 13 * reply->body.size() / 2));
  auto env = DecodeEnvelope(reply->body, docCap);
  if (!env && Is(env.error(), kErrDocumentTooLarge)) {
    return Wrap(kErrDocumentTooLarge,
                fmt::format("ZORV sent a reply of {:.1f} MiB (from {} {}) that would take more "
                            "than {} MiB of memory once read, so zorv stopped there",
                            static_cast<double>(reply->body.size()) / (1 << 20), method, path,
                            docCap >> 20));
  }
  if (!env) {
    return Err::Make<UnreadableReply>(
        fmt::format("ZORV sent something we could not read (from {} {})", method, path),
        std::move(reply->body));
  }
  return Response{
      .status = reply->status, .body = std::move(reply->body), .envelope = std::move(*env)};
}

Result<http::Reply> Client::Read(const Context& ctx, const http::Request& req) const {
  if (!take) return http::Do(ctx, req, transport);
  // Each piece is paid for before it is kept, so no reply grows past the room it was given.
  std::string body;
  const http::Sink sink{
      .onStatus = {}, .write = [&](std::string_view chunk) -> Err {
        if (static_cast<int64_t>(body.size() + chunk.size()) > req.maxBodyBytes) {
          return Wrap(http::kErrReplyTooLarge,
                      fmt::format("the reply is larger than {} MiB", req.maxBodyBytes >> 20));
        }
        if (!take(chunk.size())) return kErrNoRoom;
        body.append(chunk);
        return {};
      }};
  auto reply = http::Do(ctx, req, sink, transport);
  if (reply) reply->body = std::move(body);
  return reply;
}

Client New(config::Config cfg, std::shared_ptr<shared::auth::Provider> provider) {
  http::Options transport = shared::TransportOptions(cfg);
  return Client{
      .cfg = std::move(cfg), .provider = std::move(provider), .transport = std::move(transport)};
}

}  // namespace zorv::api
