/*
 * Runs the one sign-in flow shared by both programs. SignIn first tries a browser login, falling
 * back to an API key when asked to or when no loopback listener can open. Every credential goes
 * through VerifyAndSave, which calls the service before writing, so a rejected credential never
 * replaces the saved one. Both paths return the credentials file path from the config.
 */
#include "command/sign_in.h"

#include <fmt/format.h>

#include "api/client.h"
#include "base/syntax_error.h"
#include "command/spawn.h"
#include "shared/auth/oauth.h"
#include "shared/auth/provider.h"
#include "shared/log/log.h"

namespace zorv::command {

namespace {

namespace auth = shared::auth;

// An error from askKey is returned as it is. An empty key is a usage error that names `program`'s
// own login command. Otherwise the key is verified and saved.
Result<std::string> WithKey(const Context& ctx, const config::Config& cfg, std::string_view program,
                            const SignInSteps& steps, const Reporter& reporter) {
  auto key = steps.askKey(cfg.APIKeysPageURL());
  if (!key) return key.error();
  if (key->empty()) {
    return NewSyntaxError("No key was pasted.", fmt::format("Run `{} login --api-key` again and "
                                                            "paste the key when asked.",
                                                            program));
  }
  if (Err e = VerifyAndSave(ctx, cfg, {.method = "api_key", .apiKey = *key, .apiUrl = cfg.apiUrl},
                            reporter)) {
    return e;
  }
  return cfg.credentialsPath;
}

}  // namespace

// Any name other than kCliName gives kCliName back.
std::string_view SiblingOf(std::string_view program) {
  return program == kCliName ? kMcpName : kCliName;
}

// The step is stopped before the result is checked, so the report ends whether or not the request
// failed. The write happens only after a successful response.
Err VerifyAndSave(const Context& ctx, const config::Config& cfg, const auth::Credentials& creds,
                  const Reporter& reporter) {
  auto provider = auth::ProviderFor("login", cfg, creds);
  if (!provider) return provider.error();
  auto step = reporter.Begin(ctx, "checking it with ZORV");
  auto resp = api::New(cfg, *provider).Do(ctx, "GET", "/v1/context", {}, nullptr, "");
  step->Stop();
  if (!resp) return resp.error();
  return auth::WriteCredentials(cfg, creds);
}

Result<std::string> SignIn(const Context& ctx, const config::Config& cfg, std::string_view program,
                           bool apiKey, const SignInSteps& steps, const Reporter& reporter) {
  if (apiKey) return WithKey(ctx, cfg, program, steps, reporter);
  // The page is shown before the browser is opened. A browser that will not open is only logged,
  // and the shown page lets the person open it by hand.
  const auto showAndOpen = [&](const std::string& url) {
    steps.showPage(url);
    if (Err e = OpenBrowser(url, cfg.browser)) {
      shared::log::Debug("could not open a browser: {}", e.Message());
    }
  };
  auto creds = auth::BrowserLogin(ctx, showAndOpen, cfg, {.program = program});
  if (!creds) {
    // Only a listener failure falls back to a key; any other login error is returned.
    if (!Is(creds.error(), auth::kErrListenerFailed)) return creds.error();
    steps.fallBack();
    return WithKey(ctx, cfg, program, steps, reporter);
  }
  if (Err e = VerifyAndSave(ctx, cfg, *creds, reporter)) return e;
  return cfg.credentialsPath;
}

}  // namespace zorv::command
