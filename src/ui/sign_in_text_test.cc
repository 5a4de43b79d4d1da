/*
 * Checks the exact sign-in and sign-out texts, including the note indented under the sign-in line
 * and a sign-out with nothing removed ignoring the sibling name.
 */
#include "ui/sign_in_text.h"

#include <gtest/gtest.h>

namespace zorv::ui {
namespace {

TEST(SignInTextTest, SaysWhatTheSharedSignInMeansForTheSibling) {
  struct Case {
    std::string name, got, want;
  };
  // Each got value is computed when the table is built, before the loop compares them.
  const Case cases[] = {
      {"signed in", SignedInText("/h/.config/zorv/credentials.json", "This signs in zorv-mcp too."),
       "\n  ✓ Signed in. Saved to /h/.config/zorv/credentials.json\n"
       "    This signs in zorv-mcp too.\n\n"},
      {"signed out", SignedOutText(true, "zorv"),
       "\n  ✓ Signed out. This signs out zorv too — they share the same sign-in.\n\n"},
      {"nothing to sign out", SignedOutText(false, "zorv"), "\n  You weren't signed in.\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace zorv::ui
