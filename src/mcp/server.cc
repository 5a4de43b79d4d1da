#include "mcp/server.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/heap.h"
#include "base/syntax_error.h"
#include "config/config.h"
#include "mcp/route_traits.h"
#include "routes/route.h"
#include "shared/log/log.h"

namespace zorv::mcp {

namespace {

constexpr size_t kPageSize = 50;
constexpr int64_t kListTTLMs = 3600 * 1000;
constexpr std::string_view kMetaVersion = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view kMetaCapabilities = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view kMetaServerInfo = "io.modelcontextprotocol/serverInfo";

const char* const kInstructions =
    "Tools for directing a movie on ZORV: find scenes, shots and characters; change them; "
    "upload references; start and follow generation batches; export files. Ids look like "
    "shot_01H8N4 — numbers and ranges are never ids: use `select` to turn \"shots 50-55\" into "
    "ids. search_tools finds and describes every command, listed here or not. Errors come back "
    "as results with a remedy to follow.";

json ServerInfo() {
  return {{"name", "zorv-mcp"}, {"title", "ZORV"}, {"version", std::string(config::kVersion)}};
}

json Capabilities(const Resources& res, bool listChanged = false) {
  json caps = {{"tools", {{"listChanged", listChanged}}}};
  // Only what is offered is declared: a session without downloads or shots to read has none.
  if (res.Offered()) caps["resources"] = {{"listChanged", false}, {"subscribe", false}};
  if (res.Completes()) caps["completions"] = json::object();
  return caps;
}

std::string KeyOf(const json& id) { return id.dump(); }

// Why call_tool will not run the tool it was given, in the terms search_tools uses.
Err CallRefusal(const Catalogue& cat, const json& name) {
  if (!name.is_string() || name.get<std::string>().empty()) {
    return NewSyntaxError("call_tool needs the name of a tool.",
                          "Find one with search_tools, then give its name and arguments.");
  }
  const std::string n = name.get<std::string>();
  for (const auto& r : routes::All()) {
    if (ToolName(r) != n) continue;
    if (std::string why = cat.WhyNot(r); !why.empty()) {
      return NewSyntaxError(fmt::format("call_tool can't run {} in this session.", n), why);
    }
  }
  return NewSyntaxError(fmt::format("There's no tool named {}.", n),
                        "search_tools finds tools by what they do.");
}

json ProgressToken(const json& params) {
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return nullptr;
  auto tok = meta->find("progressToken");
  if (tok == meta->end() || !(tok->is_string() || tok->is_number_integer())) return nullptr;
  return *tok;
}

}  // namespace

const std::vector<std::string>& SupportedVersions() {
  static const std::vector<std::string> kVersions = {std::string(kModernVersion), "2025-11-25",
                                                     "2025-06-18"};
  return kVersions;
}

Server::Server(Caller& caller, std::FILE* out, size_t workers)
    : caller_(caller),
      resources_(caller),
      out_(out),
      maxWorkers_(std::max<size_t>(workers, 1)),
      asks_(
          [this](const json& m) {
            Send(m);
            return !broken_.Done();
          },
          {&draining_, &broken_}) {}

Server::~Server() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (auto& [k, c] : running_) c->ctx.Cancel();
  }
  ready_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void Server::Send(const json& message) { SendLine(Line(message)); }

void Server::SendLine(const std::string& line) {
  {
    std::lock_guard lock(outMu_);
    if (broken_.Done()) return;
    const bool written =
        std::fwrite(line.data(), 1, line.size(), out_) == line.size() && std::fflush(out_) == 0;
    if (written) return;
    broken_.Cancel();
  }
  // Nobody reads the answers any more: nothing that still runs is worth its requests.
  shared::log::Debug("the output is gone; stopping every call");
  {
    std::lock_guard lock(mu_);
    AbandonLocked();
  }
  ready_.notify_all();
}

void Server::AbandonLocked() {
  stopping_ = true;
  queue_.clear();
  for (auto& [k, c] : running_) {
    c->cancelled = true;
    c->ctx.Cancel();
  }
}

bool Server::OutputGone() const {
  if (broken_.Done()) return true;
  pollfd p{.fd = ::fileno(out_), .events = 0, .revents = 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void Server::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    job();
    {
      std::lock_guard lock(mu_);
      --busy_;
    }
    idle_.notify_all();
  }
}

void Server::Drain(std::chrono::milliseconds grace) {
  draining_.Cancel();
  std::unique_lock lock(mu_);
  stopping_ = true;
  ready_.notify_all();
  auto idle = [this] { return busy_ == 0 && queue_.empty(); };
  if (idle_.wait_for(lock, grace, idle)) return;
  // Out of time: what still runs is stopped, and answered as stopped.
  for (auto& [k, c] : running_) c->ctx.Cancel();
  idle_.wait_for(lock, std::chrono::seconds(1), idle);
}

void Server::Shutdown(std::chrono::milliseconds grace) {
  std::unique_lock lock(mu_);
  AbandonLocked();
  ready_.notify_all();
  idle_.wait_for(lock, grace, [this] { return busy_ == 0; });
}

void Server::Handle(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  Incoming in = ReadMessage(line);
  if (auto* err = std::get_if<RpcError>(&in)) {
    Send(ErrorReply(err->id, err->code, err->message));
    return;
  }
  if (auto* reply = std::get_if<ClientReply>(&in)) {
    // An answer to a question of ours; one to nothing we asked, or asked and answered already,
    // is dropped.
    if (!asks_.Deliver(reply->id, reply->failed ? nullptr : &reply->result,
                       reply->failed ? &reply->error : nullptr)) {
      shared::log::Debug("dropped an answer to no question of ours");
    }
    return;
  }
  Message m = std::move(std::get<Message>(in));
  if (m.notification) {
    if (m.method == "notifications/cancelled") Cancel(m.params);
    // The client's folders are asked for once it is ready, and again whenever they change.
    if (m.method == "notifications/initialized" || m.method == "notifications/roots/list_changed") {
      AskRoots();
    }
    return;  // the rest need nothing from us
  }
  Request(std::move(m));
}

json Server::CheckModern(const Message& m, bool& modern) const {
  modern = false;
  auto meta = m.params.find("_meta");
  if (meta == m.params.end() || !meta->is_object()) return nullptr;
  auto version = meta->find(std::string(kMetaVersion));
  if (version == meta->end()) return nullptr;
  modern = true;
  if (!version->is_string() || *version != kModernVersion) {
    return ErrorReply(m.id, kUnsupportedVersion, "Unsupported protocol version",
                      {{"supported", SupportedVersions()}, {"requested", *version}});
  }
  auto caps = meta->find(std::string(kMetaCapabilities));
  if (caps == meta->end() || !caps->is_object()) {
    return ErrorReply(m.id, kInvalidParams,
                      "Invalid params: _meta needs io.modelcontextprotocol/clientCapabilities");
  }
  return nullptr;
}

json Server::Initialize(const json& params) {
  ClientCaps caps = ReadCaps(params.value("capabilities", json()));
  {
    std::lock_guard lock(capsMu_);
    caps_ = caps;
  }
  // The list changes only when roots the client shares can bring the upload tools in; that is
  // said here, so that the client listens for it.
  const bool listChanged =
      caps.roots && caller_.Roots().DecidesUploads() &&
      caller_.ToolsFor(true).Listed().size() != caller_.ToolsFor(false).Listed().size();
  listChanged_ = listChanged;
  std::string version = "2025-11-25";
  if (auto v = params.find("protocolVersion"); v != params.end() && v->is_string()) {
    const auto& all = SupportedVersions();
    // The newer revision has no handshake; a client that sends one speaks an older one.
    if (*v != kModernVersion &&
        std::find(all.begin(), all.end(), v->get_ref<const std::string&>()) != all.end()) {
      version = v->get<std::string>();
    }
  }
  return {{"protocolVersion", version},
          {"capabilities", Capabilities(resources_, listChanged)},
          {"serverInfo", ServerInfo()},
          {"instructions", kInstructions}};
}

json Server::Discover() const {
  return {{"supportedVersions", SupportedVersions()},
          {"capabilities", Capabilities(resources_)},
          {"instructions", kInstructions},
          {"ttlMs", kListTTLMs},
          {"cacheScope", "public"},
          {"_meta", {{std::string(kMetaServerInfo), ServerInfo()}}}};
}

namespace {

std::vector<std::string> Pages(const Catalogue& cat) {
  const std::vector<Tool>& tools = cat.Listed();
  std::vector<std::string> pages;
  for (size_t i = 0; i < tools.size() || i == 0; i += kPageSize) {
    json page = json::array();
    for (size_t j = i; j < tools.size() && j < i + kPageSize; ++j) {
      page.push_back(cat.DefinitionOf(tools[j]));
    }
    pages.push_back(page.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return pages;
}

// Whether a stateless request's client says it shares roots.
bool SharesRoots(const json& params) {
  auto meta = params.find("_meta");
  if (meta == params.end() || !meta->is_object()) return false;
  auto caps = meta->find(std::string(kMetaCapabilities));
  return caps != meta->end() && caps->is_object() && caps->contains("roots") &&
         (*caps)["roots"].is_object();
}

}  // namespace

const Catalogue& Server::ToolsOf(const Message& m, bool modern) const {
  // Stateless: what one request sees follows from that request alone, never from another's
  // roots; each call that touches files asks its own client for them.
  if (modern) {
    return caller_.ToolsFor(caller_.Roots().DecidesUploads() && SharesRoots(m.params));
  }
  return caller_.Tools();
}

const std::vector<std::string>& Server::PagesOf(const Catalogue& tools) const {
  // Made on the first listing, not at start: a session's first request is often a call.
  std::lock_guard lock(pagesMu_);
  auto& pages = &tools == &caller_.ToolsFor(false) ? pages_ : rootedPages_[&tools];
  if (pages.empty()) pages = Pages(tools);
  return pages;
}

std::string Server::ListTools(const Message& m, bool modern, int& errCode,
                              std::string& errText) const {
  const std::vector<std::string>& pages = PagesOf(ToolsOf(m, modern));
  size_t page = 0;
  if (auto c = m.params.find("cursor"); c != m.params.end() && !c->is_null()) {
    std::string s = c->is_string() ? c->get<std::string>() : "";
    bool ok = s.size() > 5 && s.compare(0, 5, "page-") == 0 &&
              s.find_first_not_of("0123456789", 5) == std::string::npos && s.size() < 12;
    if (ok) page = std::stoul(s.substr(5));
    if (!ok || page == 0 || page >= pages.size()) {
      errCode = kInvalidParams;
      errText = "Invalid params: unknown cursor";
      return "";
    }
  }
  json result = {{"tools", nullptr}};
  if (page + 1 < pages.size()) result["nextCursor"] = "page-" + std::to_string(page + 1);
  if (modern) {
    result["ttlMs"] = kListTTLMs;
    result["cacheScope"] = "public";
    result["resultType"] = "complete";
  }
  // The pages are made once; the answer is put together around the one that was asked for.
  // Keys come out sorted, so the result's "tools" is the last such text of the line.
  std::string line = Line(Result(m.id, std::move(result)));
  constexpr std::string_view kSlot = "\"tools\":null";
  const size_t at = line.rfind(kSlot);
  line.replace(at, kSlot.size(), "\"tools\":" + pages[page]);
  return line;
}

void Server::Request(Message m) {
  bool modern = false;
  if (json bad = CheckModern(m, modern); !bad.is_null()) {
    Send(bad);
    return;
  }
  auto reply = [&](json result) {
    if (modern) result["resultType"] = "complete";
    Send(Result(m.id, std::move(result)));
  };
  if (m.method == "tools/call") {
    StartCall(std::move(m), modern);
  } else if (m.method == "tools/list") {
    int code = 0;
    std::string text;
    std::string line = ListTools(m, modern, code, text);
    if (code != 0) {
      Send(ErrorReply(m.id, code, text));
    } else {
      SendLine(line);
    }
  } else if (m.method == "resources/read" || m.method == "completion/complete") {
    StartResource(std::move(m), modern);
  } else if (m.method == "resources/list" && resources_.Offered()) {
    reply(resources_.List());
  } else if (m.method == "resources/templates/list" && resources_.Offered()) {
    reply(resources_.Templates());
  } else if (m.method == "server/discover") {
    json result = Discover();
    result["resultType"] = "complete";
    Send(Result(m.id, std::move(result)));
  } else if (m.method == "initialize" && !modern) {
    reply(Initialize(m.params));
  } else if (m.method == "ping" && !modern) {
    reply(json::object());
  } else {
    Send(ErrorReply(m.id, kMethodNotFound, "Method not found: " + m.method));
  }
}

void Server::StartCall(Message m, bool modern) {
  auto name = m.params.find("name");
  if (name == m.params.end() || !name->is_string()) {
    Send(ErrorReply(m.id, kInvalidParams, "Invalid params: tools/call needs a tool name"));
    return;
  }
  const Catalogue& tools = ToolsOf(m, modern);
  if (tools.Find(name->get<std::string>()) == nullptr) {
    Send(ErrorReply(m.id, kInvalidParams, "Unknown tool: " + name->get<std::string>()));
    return;
  }
  if (auto a = m.params.find("arguments");
      a != m.params.end() && !a->is_null() && !a->is_object()) {
    Send(ErrorReply(m.id, kInvalidParams, "Invalid params: arguments must be an object"));
    return;
  }
  const Tool* tool = tools.Find(name->get<std::string>());
  if (tool->route == nullptr && tool->name == kCallTool) {
    // call_tool stands for the tool it names: that tool runs, with its own arguments, under
    // the same selection, fences and credit cap as if it were listed.
    json args = m.params.value("arguments", json::object());
    const json inner = args.is_object() ? args.value("name", json()) : json();
    const Tool* target = inner.is_string() ? tools.Reachable(inner.get<std::string>()) : nullptr;
    if (target == nullptr || target->name == kCallTool) {
      json result = ErrorResult(CallRefusal(tools, inner));
      if (modern) result["resultType"] = "complete";
      Send(Result(m.id, std::move(result)));
      return;
    }
    for (const auto& [k, v] : args.items()) {
      if (k != "name" && k != "arguments") {
        json result = ErrorResult(NewSyntaxError(fmt::format("call_tool doesn't take {}.", k),
                                                 "It takes: name, arguments."));
        if (modern) result["resultType"] = "complete";
        Send(Result(m.id, std::move(result)));
        return;
      }
    }
    m.params["arguments"] = args.value("arguments", json::object());
    tool = target;
  }
  if (tool->route == nullptr && tool->name == kSearchTool) {
    // Searching the catalogue touches nothing outside: it is answered here, at once, however
    // busy the workers are.
    Call c;
    AnswerCall(c, *tool, m, modern);
    return;
  }
  const std::string key = KeyOf(m.id);
  auto c = std::make_shared<Call>();
  {
    std::lock_guard lock(mu_);
    if (!AdmitLocked(m, key)) return;
    // A request's document is paid for out of the memory the replies share, until it ends.
    const int64_t cost = static_cast<int64_t>(m.bytes) * kReplyCost;
    if (!caller_.Memory().Take(cost)) {
      Send(ErrorReply(m.id, kInternalError, "Too much in flight at once; try again shortly"));
      return;
    }
    running_[key] = c;
    QueueLocked([this, key, c, tool, m = std::move(m), modern]() mutable {
      RunCall(key, c, tool, std::move(m), modern);
    });
  }
  ready_.notify_one();
}

bool Server::AdmitLocked(const Message& m, const std::string& key) {
  if (running_.count(key) != 0) {
    Send(ErrorReply(m.id, kInvalidRequest, "Invalid Request: that id is still in use"));
    return false;
  }
  if (stopping_) return false;
  // Past every worker and kMaxQueued calls waiting for one, a call is refused at once.
  if (busy_ + queue_.size() >= maxWorkers_ + kMaxQueued) {
    Send(ErrorReply(m.id, kInternalError, "Too many calls at once; try again shortly"));
    return false;
  }
  return true;
}

void Server::QueueLocked(std::function<void()> job) {
  queue_.push_back(std::move(job));
  // A job never waits behind another while there is room for one more worker.
  if (busy_ + queue_.size() > workers_.size() && workers_.size() < maxWorkers_) {
    workers_.emplace_back([this] { Work(); });
  }
}

void Server::StartResource(Message m, bool modern) {
  const bool read = m.method == "resources/read";
  if (read ? !resources_.Offered() : !resources_.Completes()) {
    Send(ErrorReply(m.id, kMethodNotFound, "Method not found: " + m.method));
    return;
  }
  const std::string key = KeyOf(m.id);
  auto c = std::make_shared<Call>();
  {
    std::lock_guard lock(mu_);
    if (!AdmitLocked(m, key)) return;
    running_[key] = c;
    QueueLocked([this, key, c, read, m = std::move(m), modern]() mutable {
      if (read && !modern) WaitForRoots();
      ResourceAnswer a =
          read ? resources_.Read(c->ctx, m.params) : resources_.Complete(c->ctx, m.params);
      if (!c->cancelled) {
        if (a.code != 0) {
          Send(ErrorReply(m.id, a.code, std::move(a.message), std::move(a.data)));
        } else {
          if (modern) a.result["resultType"] = "complete";
          Send(Result(m.id, std::move(a.result)));
        }
      }
      std::lock_guard done(mu_);
      running_.erase(key);
    });
  }
  ready_.notify_one();
}

void Server::AskRoots() {
  ClientCaps caps;
  {
    std::lock_guard lock(capsMu_);
    caps = caps_;
  }
  if (!caps.roots || !caller_.Roots().Wanted()) return;
  uint64_t round = 0;
  {
    std::lock_guard lock(rootsMu_);
    round = ++rootsAsked_;
    ++rootsPending_;
  }
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      // On a worker: the answer comes back through the reader, which must not wait for it.
      QueueLocked([this, caps, round] { FetchRoots(caps, round); });
      ready_.notify_one();
      return;
    }
  }
  std::lock_guard lock(rootsMu_);
  --rootsPending_;
  rootsSettled_.notify_all();
}

void Server::FetchRoots(ClientCaps caps, uint64_t round) {
  LiveAsk live(asks_, caps);
  const Context never;
  const Answer a = live.Ask(QuestionKey("roots", json::object()), kListRoots, json::object(), never,
                            std::chrono::steady_clock::now() + kRootsWait);
  bool changed = false;
  if (a.status == Answer::Status::kAnswered) {
    std::vector<std::string> skipped;
    auto fences = caller_.Roots().FencesFrom(a.result, skipped);
    for (const auto& why : skipped) shared::log::Warn("{}", why);
    std::lock_guard lock(rootsMu_);
    // Only the answer to the newest question counts: an older one may come in after it.
    if (fences && round == rootsAsked_) changed = caller_.SetFences(std::move(*fences));
  } else {
    shared::log::Debug("the client gave no roots; the fences stay as they are");
  }
  if (changed && listChanged_)
    Send(Notification("notifications/tools/list_changed", json::object()));
  std::lock_guard lock(rootsMu_);
  --rootsPending_;
  rootsSettled_.notify_all();
}

void Server::WaitForRoots() {
  std::unique_lock lock(rootsMu_);
  rootsSettled_.wait_for(lock, kRootsWait, [this] { return rootsPending_ == 0; });
}

void Server::RunCall(const std::string& key, std::shared_ptr<Call> c, const Tool* tool, Message m,
                     bool modern) {
  AnswerCall(*c, *tool, m, modern);
  caller_.Memory().Give(static_cast<int64_t>(m.bytes) * kReplyCost);
  m = {};
  // What the call's documents took stays with malloc unless handed back.
  ReleaseHeap();
  std::lock_guard lock(mu_);
  running_.erase(key);
}

void Server::AnswerCall(Call& c, const Tool& tool, const Message& m, bool modern) {
  json args = m.params.value("arguments", json::object());
  if (args.is_null()) args = json::object();
  json token = ProgressToken(m.params);
  ProgressFn progress;
  if (!token.is_null()) {
    progress = [this, &c, token](int64_t n, const std::string& message) {
      if (c.cancelled) return;
      Send(Notification("notifications/progress",
                        {{"progressToken", token}, {"progress", n}, {"message", message}}));
    };
  }
  // The older revisions ask on the output and wait; the stateless one records the questions
  // and asks for their answers instead of answering. Only calls on a worker may wait: the
  // answer comes through the reader.
  StatelessAsk stateless(m.params);
  ClientCaps caps;
  if (!modern) {
    std::lock_guard lock(capsMu_);
    caps = caps_;
  }
  LiveAsk live(asks_, caps);
  ClientAsk& ask = modern ? static_cast<ClientAsk&>(stateless) : live;
  // A call that touches files waits for roots asked for and not yet given: they fence it.
  if (!modern && tool.route != nullptr &&
      (ReadsLocalFile(*tool.route) || WritesFiles(*tool.route))) {
    WaitForRoots();
  }
  json result;
  try {
    result = caller_.Call(c.ctx, tool, args, progress, &draining_, &ask);
  } catch (const std::exception& e) {
    // Nothing below is meant to throw; should it, the call fails and the server goes on.
    shared::log::Warn("tool {} failed: {}", tool.name, e.what());
    result = ErrorResult(NewErr("zorv-mcp could not finish that call"));
  }
  // A cancelled request gets no answer at all.
  if (c.cancelled) return;
  if (modern && stateless.Asked()) {
    result = stateless.InputRequired();
  } else if (modern) {
    result["resultType"] = "complete";
  }
  Send(Result(m.id, std::move(result)));
}

void Server::Cancel(const json& params) {
  auto id = params.find("requestId");
  if (id == params.end()) return;
  std::lock_guard lock(mu_);
  auto it = running_.find(KeyOf(*id));
  if (it == running_.end()) return;
  it->second->cancelled = true;
  it->second->ctx.Cancel();
}

int Server::Serve(int fd, const Context& stop) {
  std::string buf;
  bool skipping = false;  // inside a line too long to keep
  bool ended = false;     // the input ended
  char chunk[64 * 1024];
  while (!stop.Done() && !OutputGone()) {
    // Negative descriptors are skipped by poll; the output is watched for its reader going.
    pollfd fds[4] = {{fd, POLLIN, 0},
                     {stop.WakeFd(), POLLIN, 0},
                     {broken_.WakeFd(), POLLIN, 0},
                     {::fileno(out_), 0, 0}};
    int n = ::poll(fds, 4, 100);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    std::string_view data(chunk, static_cast<size_t>(got));
    while (!data.empty()) {
      size_t nl = data.find('\n');
      std::string_view piece = data.substr(0, nl);
      if (!skipping) buf.append(piece);
      if (!skipping && buf.size() > kMaxLine) {
        Send(ErrorReply(nullptr, kInvalidRequest, "Request too long"));
        buf.clear();
        skipping = true;
      }
      if (nl == std::string_view::npos) break;
      // A client that stopped reading gets nothing more started for it.
      if (!skipping && !OutputGone()) Handle(buf);
      buf.clear();
      skipping = false;
      data.remove_prefix(nl + 1);
    }
  }
  if (ended && !skipping && !buf.empty() && !OutputGone()) Handle(buf);
  if (ended && !stop.Done() && !OutputGone()) {
    Drain(kDrainGrace);
  } else {
    Shutdown(std::chrono::seconds(2));
  }
  return stop.Done() ? 130 : 0;
}

}  // namespace zorv::mcp
