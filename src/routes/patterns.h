// The fixed shapes of what a route takes — ids, shot numbers, ranges, the placeholders of a
// path — as hand-written matchers: nothing to compile at start, and each is an anchored
// full-string match. The command line binds with them and the sandbox checks requests with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::routes {

/// ^[a-z][a-z0-9]*_[A-Za-z0-9]+$
bool IsID(std::string_view s);
/// ^\s*(?:shot|scene|character|act)?\s*\d+\s*$
bool IsNumber(std::string_view s);
/// ^\s*(?:shots?|scenes?)?\s*(?:\d+\s*[-,]\s*\d*|\d+(?:\s*,\s*\d+)+|last:\d+)\s*$
bool IsRange(std::string_view s);

/// The full-string pattern of every id (IsID), in the syntax a JSON Schema "pattern" takes.
inline constexpr std::string_view kAnyIDPattern = "^[a-z][a-z0-9]*_[A-Za-z0-9]+$";

/// True for the name of an argument or flag that takes ids: it ends in "Id" or "Ids".
bool IsIDName(std::string_view name);
/// The prefix of the ids such an argument takes (id_kinds.h: "shotId" and "shotIds" take
/// "shot", "characterId" takes "char"); empty when it names no one kind.
std::string_view IDPrefix(std::string_view name);
/// The full-string pattern of the ids with that prefix, ^shot_[A-Za-z0-9]+$; for an empty
/// prefix, kAnyIDPattern.
std::string IDPattern(std::string_view prefix);

struct Placeholder {
  size_t pos;        // offset of "{"
  size_t len;        // length including the braces
  std::string name;  // the letters between the braces
};
/// Every \{([a-zA-Z]+)\} in the text, left to right, not overlapping.
std::vector<Placeholder> Placeholders(std::string_view path);

}  // namespace zorv::routes
