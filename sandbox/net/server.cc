#include "sandbox/net/server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/json_text.h"
#include "sandbox/helpers.h"
#include "sandbox/model/links.h"
#include "sandbox/model/reply.h"
#include "sandbox/model/state.h"
#include "sandbox/net/link_server.h"
#include "sandbox/net/tokens.h"
#include "sandbox/net/webapp.h"

namespace zorv::sandbox {

namespace {

// An 8 MiB cap on every request body except uploads.
constexpr size_t kMaxAPIBody = 8 << 20;
constexpr const char* kHost = "127.0.0.1";
// Each open connection holds a thread while it is kept alive, so there are plenty.
constexpr size_t kThreads = 64;
// Requests one connection may carry before the sandbox closes it.
constexpr size_t kRequestsPerConnection = 1000;

// Serves each accepted connection on a pool thread, counting them: how many connections a
// client opened is part of what the tests and benchmarks look at.
class CountingQueue : public httplib::TaskQueue {
 public:
  // The counter lives in Impl and must outlive the queue.
  CountingQueue(size_t threads, std::atomic<int64_t>& count) : pool_(threads), count_(count) {}
  void enqueue(std::function<void()> fn) override {
    // Counted when httplib hands over an accepted connection, before it is served.
    ++count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<int64_t>& count_;
};

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(CompactJSON(body), "application/json");
}

void SendError(httplib::Response& res, const Err& err, const std::string& requestId) {
  int status = 500;
  json body = ErrorEnvelopeOf(err, requestId, &status);
  SendJson(res, status, body);
}

bool SameText(std::string_view a, std::string_view b) {
  // Lengths are compared first. CRYPTO_memcmp then takes the same time wherever the bytes first
  // differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Tokens in link paths are credentials: the log shows only where they lead.
std::string LogPath(const std::string& path) {
  for (const char* prefix : {"/links/upload/", "/links/download/"}) {
    // rfind(prefix, 0) is a starts-with test, so /links/upload/abc123 is logged as
    // /links/upload/….
    if (path.rfind(prefix, 0) == 0) return std::string(prefix) + "…";
  }
  return path;
}

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
  std::fprintf(stderr, "[zorv-sandbox] %s %s %d\n", req.method.c_str(), LogPath(req.path).c_str(),
               res.status);
}

}  // namespace

struct Server::Impl {
  Options opt;
  std::filesystem::path dir;
  std::mutex mu;  // guards st
  State st;
  Tokens tokens;
  WebApp webapp;
  std::unique_ptr<Links> links;
  std::unique_ptr<LinkServer> linkServer;
  const ApiService& answers;  // every /v1/ route, the same way the tests drive it
  std::unique_ptr<httplib::Server> api, app;
  std::thread apiThread, appThread;
  int apiPort = 0, appPort = 0;
  // Numbers the generated request ids.
  std::atomic<int64_t> requestCount{0};
  std::atomic<int64_t> apiConnections{0}, appConnections{0};
  bool started = false, stopped = false;

  // Links and the link server are built later, in Start, once the temporary folder exists.
  Impl(Options o, const ApiService& service)
      : opt(std::move(o)),
        st(SeedState(opt.credits)),
        tokens(std::chrono::seconds(opt.tokenTTL)),
        webapp(tokens, opt.autoApprove),
        answers(service) {}

  // TLS whenever a certificate path is given.
  std::string Scheme() const { return opt.tlsCert.empty() ? "http" : "https"; }
  std::string ApiBase() const { return fmt::format("{}://{}:{}", Scheme(), kHost, apiPort); }
  std::string AppBase() const { return fmt::format("{}://{}:{}", Scheme(), kHost, appPort); }

  std::string RequestIdOf(const httplib::Request& req) {
    std::string given = req.get_header_value("x-request-id");
    // A caller's id of 1 to 128 characters is echoed back. Otherwise the seventh generated id
    // reads req_000007.
    if (!given.empty() && given.size() <= 128) return given;
    return fmt::format("req_{:06d}", ++requestCount);
  }

  bool HasKey(const httplib::Request& req) const {
    std::string key = req.get_header_value("x-api-key");
    // An empty header never matches, even against an empty configured key.
    return !key.empty() && SameText(key, opt.apiKey);
  }

  bool Authorized(const httplib::Request& req) {
    if (HasKey(req)) return true;
    std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // "Bearer " must be followed by at least one character before the token is checked.
    return auth.size() > kBearer.size() && auth.compare(0, kBearer.size(), kBearer) == 0 &&
           tokens.Valid(std::string_view(auth).substr(kBearer.size()));
  }

  static Err Rejected() {
    return Fail(401, "credentials_rejected", "ZORV rejected the credentials.",
                "Run `zorv login` again, or check ZORV_API_KEY against the api-key line "
                "zorv-sandbox printed.");
  }

  // Faults a test switched on: wait first, then refuse while the count lasts.
  Err Injected() {
    int latency = 0;
    Err fail;
    {
      std::lock_guard lock(mu);
      latency = st.knobs.latencyMs;
      // Refuses only while the count lasts and the status is an error status. Each refusal uses up
      // one count, and the code defaults to internal.
      if (st.knobs.failCount > 0 && st.knobs.failStatus >= 400) {
        --st.knobs.failCount;
        std::string code = st.knobs.failCode.empty() ? "internal" : st.knobs.failCode;
        fail = Fail(st.knobs.failStatus, code, "The sandbox was told to fail this call.",
                    "Clear the failNext knob, or wait until its count runs out.", {},
                    st.knobs.failStatus >= 500 || st.knobs.failStatus == 429);
      }
    }
    // The sleep happens outside the lock, so injected latency doesn't hold up other requests, and
    // it applies before a refusal too.
    if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    return fail;
  }

  // Runs in this order: credentials, injected faults, the Request built from httplib's fields,
  // Resolve, then Run under the state lock.
  void HandleApi(const httplib::Request& req, httplib::Response& res) {
    std::string rid = RequestIdOf(req);
    if (!Authorized(req)) return SendError(res, Rejected(), rid);
    if (Err e = Injected()) return SendError(res, e, rid);
    // The query comes from the request line alone: httplib also files the fields of a
    // form-encoded body under params, and those are not query parameters.
    Request r{req.method, req.path, {}, req.body, req.get_header_value("Idempotency-Key")};
    // For /v1/x?a=1&b=2 the query holds a=1 and b=2.
    if (auto q = req.target.find('?'); q != std::string::npos) {
      for (auto& [k, v] : ParseForm(std::string_view(req.target).substr(q + 1))) {
        r.query.emplace(k, v);
      }
    }
    // Resolve runs without the lock; only Run touches the state.
    auto call = answers.Resolve(r);
    if (!call) return SendError(res, call.error(), rid);
    // A placeholder that Run always overwrites.
    Result<Out> out = NewErr("no answer");
    {
      std::lock_guard lock(mu);
      out = answers.Run(*call, st, opt, *links, ApiBase(), AppBase());
    }
    if (!out) return SendError(res, out.error(), rid);
    SendJson(res, 200, EnvelopeOf(*out, rid));
  }

  void HandleSandbox(const httplib::Request& req, httplib::Response& res) {
    std::string rid = RequestIdOf(req);
    // Bearer tokens are not accepted here.
    if (!HasKey(req)) {
      return SendError(
          res,
          Fail(401, "credentials_rejected", "The sandbox's own endpoints take the API key only.",
               "Send x-api-key with the key zorv-sandbox printed."),
          rid);
    }
    if (req.path == "/sandbox/tokens" && req.method == "POST") {
      auto t = tokens.Issue();
      return SendJson(
          res, 200,
          {{"access_token", t.access}, {"refresh_token", t.refresh}, {"expires_in", t.expiresIn}});
    }
    if (req.path == "/sandbox/codes" && req.method == "POST") {
      auto form = ParseForm(req.body);
      if (form["code_challenge"].empty() || form["redirect_uri"].empty()) {
        return SendError(
            res, Fail(400, "missing_parameter", "Send code_challenge and redirect_uri as a form."),
            rid);
      }
      return SendJson(res, 200,
                      {{"code", tokens.MintCode(form["code_challenge"], form["redirect_uri"])}});
    }
    // GET only reads. POST applies the body first, and both return the knobs as they stand.
    if (req.path == "/sandbox/knobs") {
      std::lock_guard lock(mu);
      if (req.method == "POST") {
        if (Err e = SetKnobs(st.knobs, req.body)) return SendError(res, e, rid);
      }
      return SendJson(res, 200, KnobsJSON(st.knobs));
    }
    // What arrived for each asset, including what zorv's answers never show (the header of the
    // upload, the digest of the stored bytes), so a test can check both ends of an upload.
    if (req.path == "/sandbox/assets" && req.method == "GET") {
      std::lock_guard lock(mu);
      json list = json::array();
      for (const auto& [id, a] : st.assets) {
        list.push_back({{"assetId", id},
                        {"filename", a.filename},
                        {"contentType", a.contentType},
                        {"sentContentType", a.sentType},
                        {"kind", a.kind},
                        {"state", a.state},
                        {"sizeBytes", a.sizeBytes},
                        {"sha256", a.sha256}});
      }
      return SendJson(res, 200, {{"assets", list}});
    }
    // Connections the API port accepted, this caller's own among them.
    if (req.path == "/sandbox/connections" && req.method == "GET") {
      // An atomic read, with no lock needed.
      return SendJson(res, 200, {{"connections", apiConnections.load()}});
    }
    if (req.path == "/sandbox/reset" && req.method == "POST") {
      std::lock_guard lock(mu);
      // Replaces the whole state, knobs and assets included, with a newly seeded one.
      st = SeedState(opt.credits);
      return SendJson(res, 200, {{"reset", true}});
    }
    SendError(res, Fail(404, "not_found", "The sandbox has no such endpoint."), rid);
  }

  void HandleToken(const httplib::Request& req, httplib::Response& res) {
    res.set_header("cache-control", "no-store");
    // A prefix test, so a Content-Type with "; charset=..." still passes.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
      return SendJson(
          res, 400,
          {{"error", "invalid_request"}, {"error_description", "Send the grant as a form."}});
    }
    auto [status, body] = tokens.Exchange(ParseForm(req.body));
    SendJson(res, status, body);
  }

  // Every route but the links and the health check.
  void Dispatch(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/oauth/cli/token" && req.method == "POST") return HandleToken(req, res);
    if (req.path.rfind("/sandbox/", 0) == 0) return HandleSandbox(req, res);
    if (req.path.rfind("/v1/", 0) == 0) return HandleApi(req, res);
    SendError(res,
              Fail(404, "not_found", "ZORV doesn't have that.", "Every API path starts with /v1/."),
              RequestIdOf(req));
  }

  // Runs before routing. Handled ends the request here, and Unhandled lets the routes take it. A
  // POST to /v1/ with a 9 MiB Content-Length gets 413, and a PUT to an upload link with neither a
  // length nor chunks gets 411.
  httplib::Server::HandlerResponse PreRoute(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    bool upload = req.path.rfind("/links/upload/", 0) == 0;
    // Only upload links take large bodies; everything else is a small JSON request.
    if (!upload && req.get_header_value<uint64_t>("Content-Length") > kMaxAPIBody) {
      SendError(res, Fail(413, "too_large", "That request body is too large."), RequestIdOf(req));
      return R::Handled;
    }
    // A request with neither a length nor chunks has no body, but httplib would wait for one
    // and refuse it: answer it here, before the body is read.
    bool bodiless = req.method != "GET" && req.method != "HEAD" &&
                    !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
    if (!bodiless) return R::Unhandled;
    if (upload) {
      SendError(res, Fail(411, "length_required", "Send the file with its Content-Length."),
                RequestIdOf(req));
    } else {
      // A bodiless request to any other path goes straight to Dispatch, so it never reaches the
      // link routes.
      Dispatch(req, res);
    }
    return R::Handled;
  }

  // Plain or TLS, kept alive like a real service's front end, counting its connections.
  Err MakeServer(std::unique_ptr<httplib::Server>& s, std::atomic<int64_t>& count) {
    if (opt.tlsCert.empty()) {
      s = std::make_unique<httplib::Server>();
    } else {
      auto tls = std::make_unique<httplib::SSLServer>(opt.tlsCert.c_str(), opt.tlsKey.c_str());
      if (!tls->is_valid()) {
        return NewErr(fmt::format("could not use the certificate {} with the key {}", opt.tlsCert,
                                  opt.tlsKey));
      }
      s = std::move(tls);
    }
    // httplib calls this to build the pool, which counts into the counter belonging to this
    // server.
    s->new_task_queue = [&count] { return new CountingQueue(kThreads, count); };
    // A kept-alive connection is closed after this many requests or after keepAliveSeconds idle.
    s->set_keep_alive_max_count(kRequestsPerConnection);
    s->set_keep_alive_timeout(opt.keepAliveSeconds);
    // A reply goes out whole at once; else a kept-alive connection waits on delayed ACKs.
    s->set_tcp_nodelay(true);
    // httplib's default also sets SO_REUSEPORT, which would let a second sandbox share the
    // port and take half the requests; SO_REUSEADDR alone still allows a quick restart.
    s->set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    return {};
  }

  void MountApi() {
    // The link routes and /healthz are registered before the catch-all patterns so that they match
    // first.
    httplib::Server& s = *api;
    s.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return PreRoute(req, res); });
    linkServer->Mount(s, st, mu);
    s.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    auto any = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    s.Get(".*", any);
    s.Post(".*", any);
    s.Put(".*", any);
    s.Patch(".*", any);
    s.Delete(".*", any);
    if (!opt.quiet) s.set_logger(LogRequest);
  }

  void MountApp() {
    httplib::Server& s = *app;
    if (!opt.quiet) s.set_logger(LogRequest);
    webapp.Mount(s);
    s.Get("/settings/api-keys", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(Page("API keys",
                           "<p>The sandbox has one API key: the one "
                           "<code>zorv-sandbox</code> printed when it started.</p>"),
                      "text/html; charset=utf-8");
    });
    // Registered after the web app's routes, as a fallback for any other GET.
    s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(Page("ZORV sandbox", fmt::format("<p>Nothing to show at <code>{}</code> "
                                                       "— the sandbox's web app is small.</p>",
                                                       EscapeHTML(req.path))),
                      "text/html; charset=utf-8");
    });
  }
};

Server::Server(Options opts, const ApiService& api)
    : impl_(std::make_unique<Impl>(std::move(opts), api)) {}

Server::~Server() { Stop(); }

// Sets up in order: temporary folder, links, both servers, routes, binding, then listener threads.
// Binding before the threads start means the ports are known and bind failures are returned here.
Err Server::Start() {
  Impl& m = *impl_;
  if (m.started) return NewErr("the sandbox is already running");
  std::string tmpl = (std::filesystem::temp_directory_path() / "zorv-sandbox-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder.
  if (mkdtemp(tmpl.data()) == nullptr) return NewErr("could not make a temporary folder");
  m.dir = tmpl;
  m.links = std::make_unique<Links>(std::chrono::seconds(m.opt.linkTTL));
  m.linkServer = std::make_unique<LinkServer>(*m.links, m.dir);
  if (Err e = m.MakeServer(m.api, m.apiConnections)) return e;
  if (Err e = m.MakeServer(m.app, m.appConnections)) return e;
  m.MountApi();
  m.MountApp();
  auto bind = [](httplib::Server& s, int want, int* got) -> Err {
    *got = want == 0 ? s.bind_to_any_port(kHost) : (s.bind_to_port(kHost, want) ? want : -1);
    if (*got <= 0) return NewErr(fmt::format("could not listen on {}:{}", kHost, want));
    return {};
  };
  if (Err e = bind(*m.api, m.opt.apiPort, &m.apiPort)) return e;
  if (Err e = bind(*m.app, m.opt.appPort, &m.appPort)) return e;
  m.started = true;
  m.apiThread = std::thread([&m] { m.api->listen_after_bind(); });
  m.appThread = std::thread([&m] { m.app->listen_after_bind(); });
  // Answer only once both listeners take connections, so whoever reads the printed ports
  // can connect at once.
  for (int i = 0; i < 2000 && !(m.api->is_running() && m.app->is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!m.api->is_running() || !m.app->is_running()) {
    return NewErr("the listeners did not start");
  }
  return {};
}

// Flags the link server first, so streaming transfers end rather than keeping the listeners
// waiting. Then it stops and joins both listeners. The folder is removed last, once no thread can
// still write to it.
void Server::Stop() {
  Impl& m = *impl_;
  if (m.stopped) return;
  m.stopped = true;
  if (m.linkServer) m.linkServer->Stop();
  if (m.api) m.api->stop();
  if (m.app) m.app->stop();
  if (m.apiThread.joinable()) m.apiThread.join();
  if (m.appThread.joinable()) m.appThread.join();
  if (!m.dir.empty()) {
    std::error_code ec;
    // Removal errors are swallowed into ec.
    std::filesystem::remove_all(m.dir, ec);
  }
}

int Server::APIPort() const { return impl_->apiPort; }
int Server::AppPort() const { return impl_->appPort; }
std::string Server::Scheme() const { return impl_->Scheme(); }
int64_t Server::APIConnections() const { return impl_->apiConnections.load(); }

}  // namespace zorv::sandbox
