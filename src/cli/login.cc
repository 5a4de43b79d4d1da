#include "cli/login.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "api/client.h"
#include "cli/echo_off.h"
#include "cli/spawn.h"
#include "shared/auth/oauth.h"
#include "shared/auth/provider.h"
#include "shared/log/log.h"
#include "ui/progress.h"
#include "ui/syntax_error.h"

namespace zorv::cli {
namespace {

namespace auth = shared::auth;

// A pasted key is short; a longer line is not one and is not kept.
constexpr std::size_t kMaxLine = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string singleWord(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words.size() == 1 ? std::string(words[0]) : "";
}

}  // namespace

Result<std::string> ReadWord(const Context& ctx, int fd) {
  std::string line;
  bool tooLong = false;
  for (;;) {
    if (ctx.Done()) return ctx.Error();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0 || c == '\n') break;
    if (line.size() >= kMaxLine) tooLong = true;
    if (!tooLong) line.push_back(c);
  }
  return tooLong ? "" : singleWord(line);
}

Result<std::string> readSecret(const Context& ctx, const ui::Writer& w, std::string_view prompt) {
  w.Errf("{}", prompt);
  std::fflush(w.err);
  EchoOff quiet(STDIN_FILENO);
  auto word = ReadWord(ctx, STDIN_FILENO);
  // The Enter that ended the line was not shown either.
  if (quiet.Active()) w.Errf("\n");
  return word;
}

Err verifyAndSave(const Context& ctx, const ui::Writer& w, const config::Config& cfg,
                  const auth::Credentials& creds, std::string_view sharedNote) {
  auto provider = auth::ProviderFor("login", cfg, creds);
  if (!provider) return provider.error();
  ui::Progress progress(ctx, w, "checking it with ZORV");
  auto resp = api::New(cfg, *provider).Do(ctx, "GET", "/v1/context", {}, nullptr, "");
  progress.Stop();
  if (!resp) return resp.error();
  if (Err e = auth::WriteCredentials(cfg, creds)) return e;
  w.Errf("\n  ✓ Signed in. Saved to {}\n", cfg.CredentialsPath);
  w.Errf("    {}\n\n", sharedNote);
  return {};
}

Err loginWithKey(const Context& ctx, const ui::Writer& w, const config::Config& cfg,
                 const SignInVoice& voice) {
  w.Errf("\n  Make an API key at:\n\n    {}\n\n", cfg.APIKeysPageURL());
  auto key = readSecret(ctx, w, "  Paste it here (it won't show): ");
  if (!key) return key.error();
  if (key->empty()) {
    return ui::NewSyntaxError(
        "No key was pasted.",
        fmt::format("Run `{} login --api-key` again and paste the key when asked.", voice.program));
  }
  return verifyAndSave(ctx, w, cfg, {.Method = "api_key", .APIKey = *key, .APIURL = cfg.APIURL},
                       voice.sharedNote);
}

Err SignIn(const Context& ctx, const ui::Writer& w, const config::Config& cfg, bool apiKey,
           const SignInVoice& voice) {
  if (apiKey) return loginWithKey(ctx, w, cfg, voice);
  auto creds = auth::BrowserLogin(
      ctx,
      [&](const std::string& url) {
        w.Errf("\n  Opening your browser to sign in to ZORV.\n");
        w.Errf("  If it doesn't open, go to:\n\n    {}\n\n", url);
        std::fflush(w.err);
        if (Err e = openBrowser(url, cfg.Browser)) {
          shared::log::Debug("could not open a browser: {}", e.Message());
        }
      },
      cfg);
  if (!creds) {
    if (!Is(creds.error(), auth::ErrListenerFailed)) return creds.error();
    w.Errf("\n  Couldn't open a browser here. Let's use an API key instead.\n");
    return loginWithKey(ctx, w, cfg, voice);
  }
  return verifyAndSave(ctx, w, cfg, *creds, voice.sharedNote);
}

Err cmdLogin(const Context& ctx, const ui::Writer& w, const parsed& p, const config::Config& cfg) {
  return SignIn(ctx, w, cfg, p.has("--api-key"));
}

}  // namespace zorv::cli
