// zorv-sandbox: reads its flags, starts the local stand-in for ZORV on 127.0.0.1, prints where
// it listens and its API key, and runs until SIGINT or SIGTERM, then stops cleanly.
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/handlers/api.h"
#include "sandbox/helpers.h"
#include "sandbox/net/local_ca.h"
#include "sandbox/net/server.h"
#include "sandbox/options.h"

namespace {

constexpr const char* kUsage =
    "usage: zorv-sandbox [flags]\n"
    "\n"
    "  --api-port N         port of the API (default 9112; 0 picks a free one)\n"
    "  --app-port N         port of the web app (default 9111; 0 picks a free one)\n"
    "  --host 127.0.0.1     the only address it listens on\n"
    "  --api-key KEY        the API key to accept (else $ZORV_SANDBOX_API_KEY, else random)\n"
    "  --token-ttl SECONDS  how long an access token lives (default 3600)\n"
    "  --link-ttl SECONDS   how long an upload or download link lives (default 600)\n"
    "  --batch-step-ms N    how often a batch moves a step (default 1000)\n"
    "  --credits N          the starting balance (default 12000)\n"
    "  --quiet              no request log on stderr\n"
    "  --auto-approve       approve every browser sign-in at once, without a click\n"
    "  --tls-dir DIR        speak HTTPS with a local CA kept in DIR (made on first use);\n"
    "                       prints the SSL_CERT_FILE line that makes zorv trust it\n"
    "  --tls-cert FILE      speak HTTPS with this certificate (PEM; needs --tls-key)\n"
    "  --tls-key FILE       the certificate's private key (PEM)\n"
    "  --keep-alive-seconds N  how long an idle connection stays open (default 60)\n";

// Accepts only unsigned decimal digits. Capping the length at 18 keeps v*10 inside int64, and the
// range is checked only after the full parse.
std::optional<int64_t> Number(std::string_view s, int64_t min, int64_t max) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return std::nullopt;
  return v;
}

// Exit code 2 marks a usage error. Runtime failures in main exit with 1.
int Usage(const std::string& why) {
  std::fprintf(stderr, "zorv-sandbox: %s\n\n%s", why.c_str(), kUsage);
  return 2;
}

// A path as one shell word: quoted unless every character is plainly safe.
std::string ShellWord(const std::string& s) {
  // An empty string is never plain, so it comes out as ''. An embedded quote closes the quote,
  // adds an escaped quote and reopens: it's becomes 'it'\''s'.
  bool plain = !s.empty();
  for (char c : s) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                      std::string_view("/._-+,:@%").find(c) != std::string_view::npos);
  }
  if (plain) return s;
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Fills `opt` from the arguments; returns an exit code when the process should end here.
std::optional<int> ParseFlags(const std::vector<std::string>& args, zorv::sandbox::Options& opt,
                              std::string& tlsDir) {
  // Each numeric flag carries its allowed range and a setter that writes into `opt`.
  struct NumFlag {
    const char* name;
    int64_t min, max;
    std::function<void(int64_t)> set;
  };
  const std::vector<NumFlag> nums = {
      {"--api-port", 0, 65535, [&](int64_t v) { opt.apiPort = static_cast<int>(v); }},
      {"--app-port", 0, 65535, [&](int64_t v) { opt.appPort = static_cast<int>(v); }},
      {"--token-ttl", 1, 31536000, [&](int64_t v) { opt.tokenTTL = v; }},
      {"--link-ttl", 1, 31536000, [&](int64_t v) { opt.linkTTL = v; }},
      {"--batch-step-ms", 1, 3600000, [&](int64_t v) { opt.batchStepMs = v; }},
      {"--credits", 0, int64_t{1} << 50, [&](int64_t v) { opt.credits = v; }},
      {"--keep-alive-seconds", 1, 3600,
       [&](int64_t v) { opt.keepAliveSeconds = static_cast<int>(v); }},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i], value;
    bool inlineValue = false;
    // The --flag=value form is split only for arguments that start with "--". Any other argument
    // with "=" in it is then rejected as an unknown flag.
    if (auto eq = flag.find('='); eq != std::string::npos && flag.rfind("--", 0) == 0) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
      inlineValue = true;
    }
    // Uses the inline value when there is one. Otherwise it takes the next argument and advances i
    // past it.
    auto take = [&]() -> std::optional<std::string> {
      if (inlineValue) return value;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      // --help prints the usage to stdout and ends the process with 0.
      return 0;
    }
    if (flag == "--quiet") {
      opt.quiet = true;
      continue;
    }
    if (flag == "--auto-approve") {
      opt.autoApprove = true;
      continue;
    }
    if (flag == "--host" || flag == "--api-key" || flag == "--tls-dir" || flag == "--tls-cert" ||
        flag == "--tls-key") {
      auto v = take();
      if (!v || v->empty()) return Usage(flag + " needs a value");
      // Any other address is refused, so the process can only listen on loopback.
      if (flag == "--host" && *v != "127.0.0.1") {
        return Usage("the sandbox listens on 127.0.0.1 only");
      }
      if (flag == "--api-key") opt.apiKey = *v;
      if (flag == "--tls-dir") tlsDir = *v;
      if (flag == "--tls-cert") opt.tlsCert = *v;
      if (flag == "--tls-key") opt.tlsKey = *v;
      continue;
    }
    bool known = false;
    for (const auto& n : nums) {
      if (flag != n.name) continue;
      known = true;
      auto v = take();
      auto parsed = v ? Number(*v, n.min, n.max) : std::nullopt;
      if (!parsed) return Usage(flag + " takes a whole number");
      n.set(*parsed);
    }
    // The message shows the argument as given, including any "=value".
    if (!known) return Usage("unknown flag " + args[i]);
  }
  // One of --tls-cert and --tls-key without the other is an error. --tls-dir supplies both, so it
  // cannot be combined with them.
  if (opt.tlsCert.empty() != opt.tlsKey.empty()) {
    return Usage("--tls-cert and --tls-key go together");
  }
  if (!tlsDir.empty() && !opt.tlsCert.empty()) {
    return Usage("--tls-dir makes its own certificate; leave out --tls-cert and --tls-key");
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  zorv::sandbox::Options opt;
  std::string tlsDir;
  if (auto code = ParseFlags(std::vector<std::string>(argv + 1, argv + argc), opt, tlsDir)) {
    return *code;
  }
  std::string caFile;
  if (!tlsDir.empty()) {
    // Creates the local CA in the folder on first use, or loads it, and swaps its server
    // certificate and key into the options.
    auto ca = zorv::sandbox::LocalCA(tlsDir);
    if (!ca) {
      std::fprintf(stderr, "zorv-sandbox: %s\n", ca.error().Message().c_str());
      return 1;
    }
    opt.tlsCert = ca->cert.string();
    opt.tlsKey = ca->key.string();
    caFile = ca->ca.string();
  }
  if (opt.apiKey.empty()) {
    const char* env = std::getenv("ZORV_SANDBOX_API_KEY");
    // The key comes from the flag, then a non-empty $ZORV_SANDBOX_API_KEY, then "zsk_" plus 32
    // random hex characters.
    opt.apiKey = env != nullptr && *env != '\0' ? env : "zsk_" + zorv::sandbox::RandomHex(16);
  }

  // Block the stop signals in every thread the server starts; this thread waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // The mask is set before the server starts any thread, so every thread inherits it and the
  // signals reach only the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Ignoring SIGPIPE turns writes to closed sockets into errors instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  const zorv::sandbox::Api api;
  zorv::sandbox::Server server(opt, api);
  if (zorv::Err e = server.Start()) {
    std::fprintf(stderr, "zorv-sandbox: %s\n", e.Message().c_str());
    return 1;
  }
  const std::string scheme = server.Scheme();
  std::printf("zorv-sandbox listening\napi %s://127.0.0.1:%d\napp %s://127.0.0.1:%d\n",
              scheme.c_str(), server.APIPort(), scheme.c_str(), server.AppPort());
  // The CA line comes before the key, which scripts wait for.
  if (!caFile.empty()) std::printf("export SSL_CERT_FILE=%s\n", ShellWord(caFile).c_str());
  // The key line is printed last and stdout is flushed, so a script reading the output has
  // everything once it sees this line.
  std::printf("api-key %s\n", opt.apiKey.c_str());
  std::fflush(stdout);

  int sig = 0;
  // Blocks until SIGINT or SIGTERM arrives, then stops the server.
  sigwait(&stop, &sig);
  server.Stop();
  if (!opt.quiet) std::fputs("[zorv-sandbox] stopped\n", stderr);
  return 0;
}
