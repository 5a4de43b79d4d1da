// Signing in: through the browser (an API key when no loopback listener can be opened here, or
// on request), checked against the service before the record is saved. The sign-in decides;
// the front end that runs it shows the page, says when it falls back and asks for the key, in
// its own words, through SignInSteps. Blocks on the browser, the input and the network.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/err.h"
#include "base/reporter.h"
#include "base/result.h"
#include "config/config.h"
#include "shared/auth/credentials.h"

namespace zorv::command {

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
/// listener can be opened here. Returns the path of the credentials file it saved.
Result<std::string> SignIn(const Context& ctx, const config::Config& cfg, bool apiKey,
                           const SignInSteps& steps, const Reporter& reporter);

/// Sends GET /v1/context with the new credential and saves it only when the service accepts
/// it; a failure leaves the old credentials file as it was.
Err VerifyAndSave(const Context& ctx, const config::Config& cfg,
                  const shared::auth::Credentials& creds, const Reporter& reporter);

/// The error of a sign-in with a key when no key was given; each front end says how to retry.
extern const Err ErrNoKey;

}  // namespace zorv::command
