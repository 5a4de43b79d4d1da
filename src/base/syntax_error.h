// SyntaxError: a usage error — what was wrong, what was expected, a command that works and a
// near match — as data both front ends read, with the constructors of the shared refusals and
// the near-match search. Each front end lays one out in its own words. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
namespace zorv {

class SyntaxError : public ErrNode {
 public:
  SyntaxError(std::string wrong, std::string expected = "", std::string fix = "",
              std::string suggest = "");
  std::string wrong, expected, fix, suggest;
};

Err NewSyntaxError(std::string wrong, std::string expected = "", std::string fix = "",
                   std::string suggest = "");

Err ErrUnknownFlag(std::string_view typed, std::string_view command,
                   const std::vector<std::string>& candidates);
Err ErrBadEnum(std::string_view flag, std::string_view value,
               const std::vector<std::string_view>& allowed);
Err ErrShotNumber(std::string_view value, std::string_view kind);
/// `expected`, when given, replaces the usual Expected text.
Err ErrUnknownCommand(std::string_view typed, const std::vector<std::string>& candidates,
                      const std::vector<std::string_view>& nouns, std::string_view expected = "");
Err ErrWhere();

/// The candidate closest to `typed` by edit distance (leading "-" ignored on both sides),
/// or "" when none is within max(len/3, 2).
std::string Nearest(std::string_view typed, const std::vector<std::string>& candidates);
int Distance(std::string_view a, std::string_view b);
std::string DigitsOf(std::string_view s);

}  // namespace zorv
