#include "mcp/ask.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <array>

#include "base/crypto.h"
#include "shared/log/log.h"

namespace zorv::mcp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMetaCapabilities = "io.modelcontextprotocol/clientCapabilities";

// Made once per process: keys from an earlier run, or made up, match nothing.
const std::string& Secret() {
  static const std::string kSecret = [] {
    std::array<uint8_t, 32> bytes{};
    if (Err e = RandomBytes(bytes)) {
      // Without a random source the keys still bind each answer to its question; they are
      // only no longer unguessable.
      shared::log::Warn("no random source for question keys: {}", e.Message());
    }
    return std::string(bytes.begin(), bytes.end());
  }();
  return kSecret;
}

bool Declared(const json& caps, std::string_view name) {
  auto it = caps.find(std::string(name));
  return it != caps.end() && it->is_object();
}

// Whether the client said it can be asked `method`.
bool Allows(const ClientCaps& caps, std::string_view method) {
  if (method == kElicit) return caps.elicitation;
  if (method == kListRoots) return caps.roots;
  return false;
}

}  // namespace

ClientCaps ReadCaps(const json& capabilities) {
  ClientCaps c;
  if (!capabilities.is_object()) return c;
  c.elicitation = Declared(capabilities, "elicitation");
  c.roots = Declared(capabilities, "roots");
  if (c.roots) {
    const json& r = capabilities["roots"];
    auto lc = r.find("listChanged");
    c.rootsListChanged = lc != r.end() && lc->is_boolean() && lc->get<bool>();
  }
  return c;
}

std::string QuestionKey(std::string_view kind, const json& material) {
  // nlohmann's objects keep their keys sorted, so equal JSON dumps to equal text.
  const std::string text = material.dump(-1, ' ', true, json::error_handler_t::replace);
  const std::string question = fmt::format("{}\n{}", kind, text);
  auto mac = HmacSha256(Secret(), question);
  // Without libcrypto the key is the question itself: still one key per question, no longer
  // one a caller cannot write.
  return fmt::format("{}-{}", kind, Hex(mac ? *mac : question));
}

PendingAsks::PendingAsks(std::function<bool(const json&)> send, std::vector<const Context*> ended)
    : send_(std::move(send)), ended_(std::move(ended)) {}

size_t PendingAsks::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

Answer PendingAsks::Ask(std::string_view method, const json& params, const Context& ctx,
                        Clock::time_point deadline) {
  auto w = std::make_shared<Waiter>();
  std::string id;
  {
    std::lock_guard lock(mu_);
    id = fmt::format("zorv-{}", next_++);
    waiting_[id] = w;
  }
  auto over = [&] {
    if (ctx.Done() || w->answered.Done() || Clock::now() >= deadline) return true;
    return std::any_of(ended_.begin(), ended_.end(), [](const Context* c) { return c->Done(); });
  };
  const bool sent =
      !over() &&
      send_({{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}, {"params", params}});
  while (sent && !over()) {
    std::vector<pollfd> fds;
    fds.push_back({w->answered.WakeFd(), POLLIN, 0});
    fds.push_back({ctx.WakeFd(), POLLIN, 0});
    for (const Context* c : ended_) fds.push_back({c->WakeFd(), POLLIN, 0});
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Negative descriptors are skipped; where one could not be made, the slice bounds the wait.
    const auto slice = std::clamp<std::chrono::milliseconds>(
        left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), kWaitSlice);
    ::poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
  }
  {
    std::lock_guard lock(mu_);
    // Deliver takes the waiter out of the map as it puts the answer in, under this lock.
    if (waiting_.count(id) == 0) return w->answer;
    waiting_.erase(id);
  }
  if (sent) {
    // The client may still be showing the form: tell it the question is withdrawn.
    send_({{"jsonrpc", "2.0"},
           {"method", "notifications/cancelled"},
           {"params",
            {{"requestId", id}, {"reason", "The tool call ended before an answer came."}}}});
  }
  return {.status = Answer::Status::kCancelled, .result = nullptr};
}

bool PendingAsks::Deliver(const json& id, const json* result, const json* error) {
  if (!id.is_string()) return false;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(id.get<std::string>());
    if (it == waiting_.end()) return false;
    w = it->second;
    // Taken out at once: a second answer to the same id finds nothing.
    waiting_.erase(it);
    if (error == nullptr && result != nullptr && result->is_object()) {
      w->answer = {.status = Answer::Status::kAnswered, .result = *result};
    } else {
      w->answer = {.status = Answer::Status::kRefused, .result = nullptr};
    }
  }
  w->answered.Cancel();
  return true;
}

Answer LiveAsk::Ask(std::string_view /*key*/, std::string_view method, const json& params,
                    const Context& ctx, Clock::time_point deadline) {
  if (!Allows(caps_, method)) return {.status = Answer::Status::kUnsupported, .result = nullptr};
  return pending_.Ask(method, params, ctx, deadline);
}

StatelessAsk::StatelessAsk(const json& params) : responses_(json::object()) {
  if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object()) {
    if (auto caps = meta->find(std::string(kMetaCapabilities)); caps != meta->end()) {
      caps_ = ReadCaps(*caps);
    }
  }
  if (auto r = params.find("inputResponses"); r != params.end() && r->is_object()) {
    responses_ = *r;
  }
}

Answer StatelessAsk::Ask(std::string_view key, std::string_view method, const json& params,
                         const Context& ctx, Clock::time_point /*deadline*/) {
  if (!Allows(caps_, method)) return {.status = Answer::Status::kUnsupported, .result = nullptr};
  if (ctx.Done()) return {.status = Answer::Status::kCancelled, .result = nullptr};
  // Only an answer under the key of the question this call asks now counts: one given to the
  // same tool with other arguments, another price or by another process is not looked at.
  if (auto it = responses_.find(std::string(key)); it != responses_.end()) {
    if (it->is_object()) return {.status = Answer::Status::kAnswered, .result = *it};
    return {.status = Answer::Status::kRefused, .result = nullptr};
  }
  std::lock_guard lock(mu_);
  requests_[std::string(key)] = {{"method", std::string(method)}, {"params", params}};
  return {.status = Answer::Status::kPending, .result = nullptr};
}

bool StatelessAsk::Asked() const {
  std::lock_guard lock(mu_);
  return !requests_.empty();
}

void StatelessAsk::Repeat(std::string_view key, std::string_view method, const json& params) {
  std::lock_guard lock(mu_);
  repeated_[std::string(key)] = {{"method", std::string(method)}, {"params", params}};
}

json StatelessAsk::InputRequired() const {
  std::lock_guard lock(mu_);
  json asked = repeated_;
  asked.update(requests_);
  return {{"resultType", "input_required"}, {"inputRequests", std::move(asked)}};
}

}  // namespace zorv::mcp
