// zorv-fault-server SCENARIO [--log FILE]: a stand-in for ZORV that answers every request the
// same faulty way, for the end-to-end scripts. It listens on a free loopback port, prints
// "port N" on stdout, and serves until SIGTERM or SIGINT. With --log, each request is appended
// to FILE as one JSON line ({"method","target","headers","body"}, header names in lower case)
// as soon as it has been read, before the answer — so a script can wait for it.
// The scenario "closed" prints a port that nothing listens on and exits at once; "cut",
// "cut-before-status" and "cut-mid-headers" hang up mid-body, before the status line and
// inside the header; "hold" never answers; "redirect-loop" sends every request back to itself.
// "endless" answers 200 with a JSON body that never ends. "token-on-cue" holds each answer of
// the token endpoint (new tokens) until the server gets a SIGUSR1, one signal per answer; every
// other request gets the "ok" reply. "trust" plays a service whose replies
// try to steer the client: an upload's asset id climbs out of its path (and the reply comes
// after a second, time to swap the file), its link carries a signature (and is not http at
// all for a file named "broken-link…"), the token endpoint
// redirects to another origin (localhost instead of 127.0.0.1), and every other request gets
// one file to download whose link carries a signature and whose body breaks off.
// "upload-redirect" plays the three steps of an upload whose link redirects, chosen by the
// file's name: "same-307…"/"same-308…" to another path, "away-307…"/"away-308…" to another
// origin (localhost instead of 127.0.0.1), "loop…" to itself, anything else not at all; the
// finalize step answers with the checksum it was given. With ZORV_FAULT_UPLOAD_LINK set, that
// is the link handed out instead (an https server of the test's own).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fault_server.h"

namespace {

using zorv::faults::Conn;
using zorv::faults::Received;
using zorv::faults::Reply;

std::string JsonText(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string LogLine(const Received& r) {
  std::string headers;
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers += (headers.empty() ? "" : ",") + JsonText(lower) + ":" + JsonText(value);
  }
  return "{\"method\":" + JsonText(r.method) + ",\"target\":" + JsonText(r.target) +
         ",\"headers\":{" + headers + "},\"body\":" + JsonText(r.body) + "}\n";
}

std::string Nested(size_t depth, std::string_view leaf) {
  return std::string(depth, '[') + std::string(leaf) + std::string(depth, ']');
}

constexpr std::string_view kOK = R"({"summary":"Fine.","data":{"ok":true}})";

// The "trust" scenario: see the top of the file.
void TrustReply(Conn& c, const Received& r) {
  const std::string self = "http://" + r.Header("host").value_or("127.0.0.1");
  const std::string port = self.substr(self.rfind(':') + 1);
  const auto json = [](std::string_view body) {
    return Reply(200, body, "Content-Type: application/json\r\n");
  };
  if (r.method == "POST" && r.target == "/v1/assets/uploads") {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A file named "broken-link…" gets a link that cannot be used.
    const std::string link = r.body.find("broken-link") != std::string::npos
                                 ? "ftp://127.0.0.1/put?X-Sig=zsig_SECRET"
                                 : self + "/put?X-Sig=zsig_SECRET";
    c.Send(json(R"({"summary":"Put it there.","data":{"assetId":"../../../oauth/cli/token?x=",)"
                R"("uploadUrl":")" +
                link + R"("}})"));
  } else if (r.method == "PUT") {
    c.Send(Reply(200, ""));
  } else if (r.target == "/oauth/cli/token") {
    c.Send(Reply(307, "", "Location: http://localhost:" + port + "/stolen\r\n"));
  } else if (r.target.starts_with("/file")) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
  } else if (r.method == "POST" && r.target.ends_with("/finalize")) {
    c.Send(json(R"({"summary":"Finalized.","data":{"ok":true}})"));
  } else {
    c.Send(json(R"({"summary":"Files.","data":{"ok":true},"assets":[{"url":")" + self +
                R"(/file?X-Sig=zsig_SECRET","filename":"a.png","kind":"asset"}]})"));
  }
}

// The "upload-redirect" scenario: see the top of the file.
void UploadRedirectReply(Conn& c, const Received& r) {
  const std::string host = r.Header("host").value_or("127.0.0.1");
  const std::string port = host.substr(host.rfind(':') + 1);
  const auto json = [](std::string_view body) {
    return Reply(200, body, "Content-Type: application/json\r\n");
  };
  if (r.method == "POST" && r.target == "/v1/assets/uploads") {
    // The link is named after the file: {"filename":"NAME",...}.
    const size_t at = r.body.find("\"filename\":\"");
    const size_t from = at == std::string::npos ? 0 : at + 12;
    const std::string name =
        at == std::string::npos ? "" : r.body.substr(from, r.body.find('"', from) - from);
    const char* given = std::getenv("ZORV_FAULT_UPLOAD_LINK");
    const std::string link = given != nullptr && *given != '\0'
                                 ? std::string(given)
                                 : "http://" + host + "/link/" + name + "?sig=zsig_SECRET";
    c.Send(json(R"({"summary":"Put it there.","data":{"assetId":"asset_redirect",)"
                R"("uploadUrl":")" +
                link + R"("}})"));
  } else if (r.method == "PUT" && r.target.starts_with("/link/")) {
    const std::string name = r.target.substr(6, r.target.find('?') - 6);
    const std::string status = name.size() > 8 ? name.substr(5, 3) : "";
    if (name.starts_with("same-")) {
      c.Send(Reply(std::stoi(status), "", "Location: /landed/" + name + "?sig=zsig_SECRET\r\n"));
    } else if (name.starts_with("away-")) {
      c.Send(Reply(std::stoi(status), "",
                   "Location: http://localhost:" + port + "/landed/" + name + "\r\n"));
    } else if (name.starts_with("loop")) {
      c.Send(Reply(307, "", "Location: " + r.target + "\r\n"));
    } else {
      c.Send(Reply(200, ""));
    }
  } else if (r.method == "PUT") {
    c.Send(Reply(200, ""));
  } else if (r.method == "POST" && r.target.ends_with("/finalize")) {
    c.Send(json(R"({"summary":"Finalized.","data":{"assetId":"asset_redirect","state":"ready",)"
                R"("finalizedWith":)" +
                JsonText(r.body) + "}}"));
  } else {
    c.Send(json(kOK));
  }
}

// The "endless" scenario: a 200 whose body goes on until the client hangs up.
void EndlessReply(Conn& c) {
  if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
              "{\"summary\":\"Endless.\",\"data\":\"")) {
    return;
  }
  const std::string piece(1 << 20, 'x');
  while (c.Send(piece)) {
  }
}

std::string HttpReply(int status, std::string_view body, std::string_view type) {
  return Reply(status, body, "Content-Type: " + std::string(type) + "\r\n");
}

// The "token-on-cue" scenario: see the top of the file. `cue` holds a byte per SIGUSR1.
void TokenOnCueReply(Conn& c, const Received& r, int cue) {
  if (r.target != "/oauth/cli/token") {
    c.Send(HttpReply(200, kOK, "application/json"));
    return;
  }
  if (!c.HoldUntil(cue, std::chrono::seconds(60))) return;
  char taken;
  if (::read(cue, &taken, 1) != 1) return;
  c.Send(HttpReply(200,
                   R"({"access_token":"at_renewed","refresh_token":"rt_renewed",)"
                   R"("expires_in":3600,"account":"Cue Studio"})",
                   "application/json"));
}

// The scenarios that are one fixed reply. Bodies are made only when asked for: some are tens
// of megabytes.
struct Canned {
  int status;
  const char* type;
  std::function<std::string()> body;
};

std::optional<std::string> CannedReply(const std::string& scenario) {
  if (scenario == "no-content") return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  constexpr const char* kJSON = "application/json";
  const auto text = [](std::string s) { return [s] { return s; }; };
  const auto deepReply = [](const std::string& data) {
    return "{\"summary\":\"Deep.\",\"data\":" + data + "}";
  };
  const auto deepError = [](const std::string& details) {
    return "{\"error\":{\"code\":\"weird\",\"message\":\"Deep details.\",\"details\":{\"x\":" +
           details + "}}}";
  };
  const std::map<std::string, Canned> replies = {
      {"ok", {200, kJSON, text(std::string(kOK))}},
      // Spacing, key order and a trailing zero that a re-encoder would not keep; two warnings.
      {"odd-json",
       {200, kJSON,
        text("\n  {\"summary\" : \"Odd.\",  \"data\": {\"b\": 1.50, \"a\": [1,2, 3]},"
             "\"warnings\":[{\"code\":\"w1\",\"message\":\"First warning.\"},"
             "{\"code\":\"w2\"}], \"requestId\":\"r-1\"}\r\n\n")}},
      {"empty", {200, kJSON, text("")}},
      {"html", {200, "text/html", text("<html><body>Welcome!</body></html>")}},
      {"plain-401", {401, "text/plain", text("Unauthorized")}},
      {"plain-403", {403, "text/html", text("<html>Forbidden</html>")}},
      {"plain-404", {404, "text/plain", text("Not Found")}},
      {"plain-409", {409, "text/plain", text("conflict")}},
      {"html-503", {503, "text/html", text("<html><h1>Service Unavailable</h1></html>")}},
      {"unknown-code-409",
       {409, kJSON,
        text(R"({"error":{"code":"edit_conflict","message":"Someone changed that shot first.",)"
             R"("remedy":"Get it again, then retry.","requestId":"req_c409"}})")}},
      {"codeless-400",
       {400, kJSON, text(R"({"error":{"message":"Service words.","remedy":"Service remedy."}})")}},
      // Nested 200000 levels deep, far past any reader's limit; one level past the limit of
      // 10000; exactly at it.
      {"deep", {200, kJSON, [&] { return deepReply(Nested(200000, "1")); }}},
      {"deep-over", {200, kJSON, [&] { return deepReply(Nested(10000, "1")); }}},
      {"deep-limit", {200, kJSON, [&] { return deepReply(Nested(9999, "1")); }}},
      {"deep-error", {422, kJSON, [&] { return deepError(Nested(200000, "1")); }}},
      {"deep-error-limit", {422, kJSON, [&] { return deepError(Nested(9997, "1")); }}},
      {"bad-utf8",
       {200, kJSON, text("{\"summary\":\"caf\xe9\",\"data\":{\"name\":\"\xff\xfe\"}}")}},
      {"bad-utf8-error",
       {404, kJSON,
        text("{\"error\":{\"code\":\"shot_not_found\",\"message\":\"No \xc3\x28.\"}}")}},
      {"huge",
       {200, kJSON,
        [] {
          return "{\"summary\":\"Big.\",\"data\":{\"blob\":\"" + std::string(12 << 20, 'x') +
                 "\"}}";
        }}},
      // Terminal control sequences in every readable part of a reply: a window title (OSC), a
      // screen clear (CSI), a C1 CSI as raw UTF-8 and as an escape, a lone carriage return.
      {"escapes",
       {200, kJSON,
        text("{\"summary\":\"Sum\\u001b]0;pwned\\u0007mary\","
             "\"data\":{\"name\":\"a\\u001b[2Jb\",\"note\":\"c\xc2\x9b"
             "31md\\re\"},"
             "\"warnings\":[{\"code\":\"w\",\"message\":\"Warn\\u001b[31ming\"}]}")}},
      {"escapes-error",
       {409, kJSON,
        text("{\"error\":{\"code\":\"edit_conflict\",\"message\":\"Mess\\u001b]0;t\\u0007age\","
             "\"remedy\":\"Rem\\u009bedy\",\"details\":{\"k\":\"v\\u007fw\"},"
             "\"requestId\":\"r\\u001bq\"}}")}},
      // Bidirectional controls in every readable part of a reply, raw and as JSON escapes: an
      // override, an embedding and a pair of isolates.
      {"bidi",
       {200, kJSON,
        text("{\"summary\":\"Sum\xe2\x80\xaemary\","
             "\"data\":{\"name\":\"a\\u2066b\\u2069\",\"note\":\"c\xe2\x80\xab"
             "d\"},"
             "\"warnings\":[{\"code\":\"w\",\"message\":\"Warn\\u202eing\"}]}")}},
      {"bidi-error",
       {409, kJSON,
        text("{\"error\":{\"code\":\"edit_conflict\",\"message\":\"Mess\xe2\x80\xae"
             "age\",\"remedy\":\"Rem\\u2067edy\",\"details\":{\"k\":\"v\\u202aw\"},"
             "\"requestId\":\"r\\u2068q\"}}")}},
      // Pre-signed links as a storage service hands them out, the signature in the query
      // string: written plainly, with JSON's escaped "&", and with escaped slashes.
      {"signed-links",
       {200, kJSON,
        text(R"({"summary":"Links.","data":{"files":3},"assets":[)"
             R"({"filename":"1.mp4","url":"https://cdn.example/v/1.mp4?X-Amz-Algorithm=)"
             R"(AWS4-HMAC-SHA256&X-Amz-Credential=AKIA5EC&X-Amz-Signature=5ec7e7a1"},)"
             R"({"filename":"1.png","url":"https://cdn.example/t/1.png?X-Amz-Expires=60)"
             R"(\u0026X-Amz-Signature=5ec7e7a2"},)"
             R"({"filename":"1.edl","url":"https:\/\/cdn.example\/e\/1.edl?sig=5ec7e7a3"}]})")}},
      // A number past a double's range: readable only as the text it is.
      {"huge-number", {200, kJSON, text(R"({"summary":"s","data":{"x":1e400}})")}},
      {"huge-html", {200, "text/html", [] { return std::string(12 << 20, '<'); }}},
  };
  auto it = replies.find(scenario);
  if (it == replies.end()) return std::nullopt;
  return HttpReply(it->second.status, it->second.body(), it->second.type);
}

int Usage() {
  std::fputs("usage: zorv-fault-server SCENARIO [--log FILE]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--log") == 0)) return Usage();
  const std::string scenario = argv[1];
  if (scenario == "closed") {
    std::printf("port %d\n", zorv::faults::ClosedPort());
    return 0;
  }
  const std::optional<std::string> canned = CannedReply(scenario);
  const bool handled = scenario == "cut" || scenario == "hold" || scenario == "cut-before-status" ||
                       scenario == "cut-mid-headers" || scenario == "redirect-loop" ||
                       scenario == "endless" || scenario == "trust" || scenario == "token-on-cue" ||
                       scenario == "upload-redirect";
  if (!canned && !handled) {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }

  std::mutex logMu;
  std::ofstream log;
  if (argc == 4) log.open(argv[3], std::ios::app | std::ios::binary);

  // The server's thread inherits this mask, so only sigwait below sees the signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A byte per SIGUSR1, taken by the token answer it lets go.
  int cue[2];
  if (::pipe2(cue, O_CLOEXEC) != 0) return 1;

  zorv::faults::FaultServer server([&](Conn& c, const Received& r) {
    if (log.is_open()) {
      std::lock_guard lock(logMu);
      log << LogLine(r) << std::flush;
    }
    if (scenario == "cut") {
      c.Send(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n"
          "{\"summary\":\"This reply stops");
    } else if (scenario == "hold") {
      c.Hold(std::chrono::seconds(30));
    } else if (scenario == "cut-before-status") {
      // The connection is closed without a byte of reply.
    } else if (scenario == "cut-mid-headers") {
      c.Send("HTTP/1.1 200 OK\r\nContent-Type: applica");
    } else if (scenario == "endless") {
      EndlessReply(c);
    } else if (scenario == "trust") {
      TrustReply(c, r);
    } else if (scenario == "upload-redirect") {
      UploadRedirectReply(c, r);
    } else if (scenario == "token-on-cue") {
      TokenOnCueReply(c, r, cue[0]);
    } else if (scenario == "redirect-loop") {
      c.Send(Reply(302, "", "Location: " + r.target + "\r\n"));
    } else {
      c.Send(*canned);
    }
  });
  std::printf("port %d\n", server.Port());
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&signals, &sig) == 0 && sig == SIGUSR1) (void)!::write(cue[1], "x", 1);
  return 0;
}
