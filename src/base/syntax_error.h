// SyntaxError: a usage error, as the command line says it and as data (which argument, what
// was given and wanted, the calls that mend it) for a front end that names things its own way.
// Also the shared refusals and the near-match search. Pure; thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
namespace zorv {

/// One call that mends a refusal: a route by its command words, the arguments to give it by
/// name, and the argument whose value the call before hands back ("" when none).
struct FixCall {
  std::string command = {};
  nlohmann::json args = nlohmann::json::object();
  std::string fromBefore = {};
};

/// What a refusal is about, for a caller that names arguments rather than flags.
struct Refusal {
  enum class Reason {
    kNone,         ///< nothing beyond the texts
    kMissing,      ///< a required argument was left out
    kWrongValue,   ///< a value of the wrong type or shape
    kNotAllowed,   ///< a value outside the allowed ones
    kNotAnID,      ///< a text that is no id
    kNumberNotID,  ///< a shot or scene number where its id belongs
    kRangeNotID,   ///< a range where one id belongs
    kMustConfirm,  ///< a call that may spend and must be confirmed
  };
  Reason reason = Reason::kNone;
  /// The route's command words ("shot get").
  std::string command = {};
  /// The argument by its name in the route table ("limit", "budget.maxCredits", "shotId").
  std::string argument = {};
  /// The value given; null when none was.
  nlohmann::json given = {};
  /// What the argument takes, in plain words ("a whole number", "a shot id").
  std::string wanted = {};
  /// The allowed values, when there is a fixed set.
  std::vector<std::string> allowed = {};
  /// The route table's own words about the argument (its help), in the command line's terms.
  std::string prose = {};
  /// Ways to mend it, each a sequence of calls; later ones are alternatives.
  std::vector<std::vector<FixCall>> fixes = {};
};

class SyntaxError : public ErrNode {
 public:
  SyntaxError(std::string wrong, std::string expected = "", std::string fix = "",
              std::string suggest = "");
  SyntaxError(Refusal refusal, std::string wrong, std::string expected, std::string fix,
              std::string suggest);
  std::string wrong, expected, fix, suggest;
  Refusal refusal;
};

Err NewSyntaxError(std::string wrong, std::string expected = "", std::string fix = "",
                   std::string suggest = "");
/// A SyntaxError that carries its refusal as data beside the command line's texts.
Err NewRefusal(Refusal refusal, std::string wrong, std::string expected = "", std::string fix = "",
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
