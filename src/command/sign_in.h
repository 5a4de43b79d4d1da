// Signing in, one flow for both programs: through the browser (or an API key), checked against
// the service before it is saved. The front end shows the page and asks for the key through
// SignInSteps, in its own words. Blocks on the browser, the input and the network.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/err.h"
#include "base/reporter.h"
#include "base/result.h"
#include "config/config.h"
#include "shared/auth/credentials.h"

namespace zorv::command {

/// The two programs that share one sign-in, by the names a person types.
inline constexpr std::string_view kCliName = "zorv";
inline constexpr std::string_view kMcpName = "zorv-mcp";
/// The other of the two.
std::string_view SiblingOf(std::string_view program);

/// What a sign-in asks of the front end that runs it.
struct SignInSteps {
  /// The sign-in page waits at `url`; the browser is opened on it right after.
  std::function<void(const std::string& url)> showPage;
  /// No browser sign-in can be made here; an API key is asked for instead.
  std::function<void()> fallBack;
  /// An API key, made on the page `keysPage`; the empty text when none was given.
  std::function<Result<std::string>(const std::string& keysPage)> askKey;
};

/// Signs in through the browser, or with an API key when `apiKey` is set or no loopback
/// listener can be opened here. Returns the path of the credentials file it saved. A key asked
/// for and not given is a usage error that says how to run `program`'s login again.
Result<std::string> SignIn(const Context& ctx, const config::Config& cfg, std::string_view program,
                           bool apiKey, const SignInSteps& steps, const Reporter& reporter);

/// Sends GET /v1/context with the new credential and saves it only when the service accepts
/// it; a failure leaves the old credentials file as it was.
Err VerifyAndSave(const Context& ctx, const config::Config& cfg,
                  const shared::auth::Credentials& creds, const Reporter& reporter);

}  // namespace zorv::command
