// Signing in: `zorv login` through the browser (an API key when no loopback listener can be
// opened here, or on request with --api-key), checked against the service before the record
// is saved. Blocks on the browser, the terminal and the network; errors are returned unchanged
// for the entry point to show.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/err.h"
#include "base/result.h"
#include "cli/parse.h"
#include "config/config.h"
#include "shared/auth/credentials.h"
#include "ui/writer.h"

namespace zorv::cli {

Err cmdLogin(const Context& ctx, const ui::Writer& w, const parsed& p, const config::Config& cfg);

/// How a sign-in speaks of the program it runs in: its name in hints, and the note that
/// follows the confirmation — what the sign-in means for the sibling tool that shares it.
struct SignInVoice {
  std::string_view program = "zorv";
  std::string_view sharedNote = "This signs in zorv-mcp too — they share it.";
};

/// Signs in through the browser, or with an API key read from standard input when `apiKey`
/// is set or no loopback listener can be opened here.
Err SignIn(const Context& ctx, const ui::Writer& w, const config::Config& cfg, bool apiKey,
           const SignInVoice& voice = {});

/// Asks for an API key on standard input and signs in with it.
Err loginWithKey(const Context& ctx, const ui::Writer& w, const config::Config& cfg,
                 const SignInVoice& voice = {});

/// Sends GET /v1/context with the new credential and saves it only when the service accepts
/// it; a failure leaves the old credentials file as it was. `sharedNote` follows the
/// confirmation.
Err verifyAndSave(const Context& ctx, const ui::Writer& w, const config::Config& cfg,
                  const shared::auth::Credentials& creds,
                  std::string_view sharedNote = SignInVoice{}.sharedNote);

/// Prints the prompt and reads one line from standard input with echo off on a terminal. Only
/// an interrupt is an error; anything but a single word reads as the empty text.
Result<std::string> readSecret(const Context& ctx, const ui::Writer& w, std::string_view prompt);

/// The single word of the next line read from `fd`, or the empty text when the line is empty,
/// has several words, or there is none. Fails only when `ctx` is cancelled while waiting.
Result<std::string> ReadWord(const Context& ctx, int fd);

}  // namespace zorv::cli
