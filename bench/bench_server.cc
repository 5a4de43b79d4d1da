// A loopback server for benchmarks: the same bytes for zorv and for curl, with no work of its
// own worth measuring. Serves a one-shot envelope, a large id list, an upload sink and a
// download source. Prints "port N" once listening; stops on SIGINT/SIGTERM.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

httplib::Server* server = nullptr;

std::string idList(size_t n) {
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
  const std::string ids = idList(100000);
  const std::string shot =
      R"({"summary":"Shot 1, in scene 1.","data":{"id":"shot_01H8N4","number":1,"sceneId":"scene_01H8N4","renderState":"rendered","cast":["char_jane","char_alex"]},"requestId":"req_1"})";
  httplib::Server s;
  server = &s;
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
    std::string link = "http://127.0.0.1:" + std::to_string(req.local_port) + "/upload";
    res.set_content(R"({"data":{"assetId":"asset_bench","uploadUrl":")" + link + "\"}}",
                    "application/json");
  });
  s.Post("/v1/assets/asset_bench/finalize",
         [&](const httplib::Request& req, httplib::Response& res) {
           if (!authed(req)) return void(res.status = 401);
           res.set_content(R"({"summary":"Uploaded.","data":{"assetId":"asset_bench"}})",
                           "application/json");
         });
  // POST /v1/assets/downloads lists one file of the size named by the first asset id
  // ("asset_<bytes>").
  s.Post("/v1/assets/downloads", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authed(req)) return void(res.status = 401);
    auto at = req.body.find("asset_");
    std::string size =
        at == std::string::npos ? "0" : req.body.substr(at + 6, req.body.find('"', at) - at - 6);
    std::string link = "http://127.0.0.1:" + std::to_string(req.local_port) + "/file/" + size;
    res.set_content(R"({"summary":"1 file.","assets":[{"assetId":"a","url":")" + link +
                        R"(","filename":"big.bin","kind":"file"}]})",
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
    static const std::string block(1 << 20, 'z');
    res.set_content_provider(size, "application/octet-stream",
                             [size](size_t offset, size_t, httplib::DataSink& sink) {
                               size_t n = std::min(block.size(), size - offset);
                               sink.write(block.data(), n);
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
