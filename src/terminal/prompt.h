// The terminal side of signing in, which zorv and zorv-mcp share: the sign-in page shown, the
// fall-back to a key said, and a key read from standard input with echo off. Blocks on the
// input; only an interrupt is an error.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "command/sign_in.h"
#include "terminal/writer.h"

namespace zorv::terminal {

/// Where to sign in, before the browser is opened on it.
void ShowSignInPage(const Writer& w, std::string_view url);
/// That no browser sign-in can be made here and a key is asked for instead.
void SayNoBrowser(const Writer& w);
/// Shows where to make a key, then reads it (ReadSecret).
Result<std::string> AskForKey(const Context& ctx, const Writer& w, std::string_view keysPage);
/// The steps of a sign-in (command::SignIn) on this terminal: the three above. `ctx` and `w`
/// must outlive them.
command::SignInSteps SignInPrompts(const Context& ctx, const Writer& w);

/// Prints the prompt and reads one line from standard input with echo off on a terminal. Only
/// an interrupt is an error; anything but a single word reads as the empty text.
Result<std::string> ReadSecret(const Context& ctx, const Writer& w, std::string_view prompt);

/// The single word of the next line read from `fd`, or the empty text when the line is empty,
/// has several words, or there is none. Fails only when `ctx` is cancelled while waiting.
Result<std::string> ReadWord(const Context& ctx, int fd);

}  // namespace zorv::terminal
