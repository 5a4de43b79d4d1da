// The confirmations of signing in and out, which say what the shared sign-in means for the other
// program. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zorv::ui {

/// The confirmation of a saved sign-in, with `note` on what it means for the sibling program.
std::string SignedInText(std::string_view credentialsPath, std::string_view note);
/// The confirmation of a sign-out (`removed`), or that there was no sign-in to remove; a removed
/// one is said to sign out `sibling` too.
std::string SignedOutText(bool removed, std::string_view sibling);

}  // namespace zorv::ui
