/*
 * Formats the sign-in and sign-out confirmations; a sign-out that removed nothing names no
 * sibling.
 */
#include "ui/sign_in_text.h"

#include <fmt/format.h>

namespace zorv::ui {

std::string SignedInText(std::string_view credentialsPath, std::string_view note) {
  return fmt::format("\n  ✓ Signed in. Saved to {}\n    {}\n\n", credentialsPath, note);
}

std::string SignedOutText(bool removed, std::string_view sibling) {
  if (!removed) return "\n  You weren't signed in.\n\n";
  return fmt::format("\n  ✓ Signed out. This signs out {} too — they share the same sign-in.\n\n",
                     sibling);
}

}  // namespace zorv::ui
