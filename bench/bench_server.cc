// A loopback server for benchmarks: the same bytes for zorv and for curl, with no work of its
// own worth measuring. Serves a one-shot envelope, a large id list, an upload sink, download
// listings of one or many files and the files themselves, over plain HTTP or, given a
// certificate and key, HTTPS; keeps connections alive like a real service and counts them
// (GET /connections, that request's own connection included). Prints "port N" once
// listening; stops on SIGINT/SIGTERM.
//
//   zorv-bench-server KEY [CERT.pem KEY.pem]
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace {

httplib::Server* server = nullptr;
std::atomic<long> connections{0};

// Serves each accepted connection on a pool thread, counting them.
class CountingQueue : public httplib::TaskQueue {
 public:
  explicit CountingQueue(size_t threads) : pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    ++connections;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
};

// "N" or "COUNTxBYTES" from an asset id "asset_N" / "asset_COUNTxBYTES".
std::pair<size_t, size_t> FilesOf(const std::string& shape) {
  const auto x = shape.find('x');
  if (x == std::string::npos) return {1, std::stoull("0" + shape)};
  return {std::stoull("0" + shape.substr(0, x)), std::stoull("0" + shape.substr(x + 1))};
}

std::string IdList(size_t n) {
  std::string body = "{\"summary\":\"" + std::to_string(n) + " shots match.\",\"data\":{\"ids\":[";
  char id[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(id, sizeof id, "%s\"shot_%08zX\"", i ? "," : "", i);
    body += id;
  }
  body += "],\"total\":" + std::to_string(n) + ",\"selectionId\":\"sel_bench\"}}";
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string key = argc > 1 ? argv[1] : "bench";
  const bool tls = argc > 3;
  const std::string scheme = tls ? "https" : "http";
  const std::string ids = IdList(100000);
  const std::string shot =
      R"({"summary":"Shot 1, in scene 1.","data":{"id":"shot_01H8N4","number":1,"sceneId":"scene_01H8N4","renderState":"rendered","cast":["char_jane","char_alex"]},"requestId":"req_1"})";
  std::unique_ptr<httplib::Server> made;
  if (tls) {
    made = std::make_unique<httplib::SSLServer>(argv[2], argv[3]);
  } else {
    made = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *made;
  server = &s;
  if (!s.is_valid()) {
    std::fprintf(stderr, "zorv-bench-server: could not use %s and %s\n", argv[2], argv[3]);
    return 1;
  }
  s.new_task_queue = [] { return new CountingQueue(32); };
  s.set_keep_alive_max_count(1000000);
  s.set_keep_alive_timeout(60);
  // Replies go out whole at once; otherwise a kept-alive connection waits on delayed ACKs.
  s.set_tcp_nodelay(true);
  s.Get("/connections", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(connections.load()) + "\n", "text/plain");
  });
  auto authed = [key](const httplib::Request& req) {
    return req.get_header_value("x-api-key") == key;
  };
  s.Get(R"(/v1/shots/([a-z0-9_A-Z]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authed(req)) return void(res.status = 401);
    res.set_content(shot, "application/json");
  });
  s.Post("/v1/selections", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authed(req)) return void(res.status = 401);
    res.set_content(ids, "application/json");
  });
  s.Post("/v1/assets/uploads", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authed(req)) return void(res.status = 401);
    std::string link = scheme + "://127.0.0.1:" + std::to_string(req.local_port) + "/upload";
    res.set_content(R"({"data":{"assetId":"asset_bench","uploadUrl":")" + link + "\"}}",
                    "application/json");
  });
  s.Post("/v1/assets/asset_bench/finalize",
         [&](const httplib::Request& req, httplib::Response& res) {
           if (!authed(req)) return void(res.status = 401);
           res.set_content(R"({"summary":"Uploaded.","data":{"assetId":"asset_bench"}})",
                           "application/json");
         });
  // POST /v1/assets/downloads lists the files named by the first asset id: "asset_<bytes>" is
  // one file, big.bin; "asset_<count>x<bytes>" is that many, f0.bin, f1.bin, ….
  s.Post("/v1/assets/downloads", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authed(req)) return void(res.status = 401);
    auto at = req.body.find("asset_");
    std::string shape =
        at == std::string::npos ? "0" : req.body.substr(at + 6, req.body.find('"', at) - at - 6);
    const bool many = shape.find('x') != std::string::npos;
    const auto [count, size] = FilesOf(shape);
    const std::string base = scheme + "://127.0.0.1:" + std::to_string(req.local_port);
    std::string assets;
    for (size_t i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      assets += (i ? "," : "") + std::string(R"({"assetId":"a)") + n + R"(","url":")" + base +
                "/file/" + std::to_string(size) + "?n=" + n + R"(","filename":")" +
                (many ? "f" + n : std::string("big")) + R"(.bin","kind":"file"})";
    }
    res.set_content(
        R"({"summary":")" + std::to_string(count) + R"( files.","assets":[)" + assets + "]}",
        "application/json");
  });
  // Uploads are read and thrown away as they arrive.
  s.Put("/upload",
        [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
          size_t total = 0;
          read([&](const char*, size_t n) {
            total += n;
            return true;
          });
          res.set_content("{\"received\":" + std::to_string(total) + "}", "application/json");
        });
  // GET /file/<bytes>: that many bytes of a repeating pattern, streamed.
  s.Get(R"(/file/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const size_t size = std::stoull(req.matches[1]);
    static const std::string kBlock(1 << 20, 'z');
    res.set_content_provider(size, "application/octet-stream",
                             [size](size_t offset, size_t, httplib::DataSink& sink) {
                               size_t n = std::min(kBlock.size(), size - offset);
                               sink.write(kBlock.data(), n);
                               return true;
                             });
  });
  std::signal(SIGINT, [](int) { server->stop(); });
  std::signal(SIGTERM, [](int) { server->stop(); });
  int port = s.bind_to_any_port("127.0.0.1");
  std::printf("port %d\n", port);
  std::fflush(stdout);
  s.listen_after_bind();
  return 0;
}
