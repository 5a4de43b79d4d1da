// The kinds of ZORV's ids in one table: the argument names that take each kind, the prefix its
// ids carry and the noun that names one. The client, zorv-mcp and the sandbox all read it.
#pragma once

#include <span>
#include <string_view>

namespace zorv::routes {

struct IDKind {
  std::string_view stem;    ///< what its arguments are called before "Id"/"Ids": "character"
  std::string_view prefix;  ///< what its ids start with before "_": "char"
  /// The word for one in messages ("character", "b-roll clip"); empty for a kind the service
  /// has no word for, which it calls a thing.
  std::string_view noun;
};

/// Every kind, one row per stem (a stem may share its prefix with another: underLine, line).
std::span<const IDKind> IDKinds();

/// The part of an id argument's name before its "Id" or "Ids" ("shot" for "shotIds"); empty for
/// a name that isn't one ("Id", "idempotencyKey").
std::string_view IDStem(std::string_view argName);
/// The kind an argument takes ("shotId", "shotIds"); nullptr for one that isn't an id argument
/// or takes several kinds ("targetIds", "entityId").
const IDKind* IDKindOfArg(std::string_view argName);
/// The first kind whose ids carry the prefix ("char"); nullptr when none does.
const IDKind* IDKindOfPrefix(std::string_view prefix);
/// The kind of an id by its prefix ("shot_01H8N4"); nullptr without "_" or for an unknown prefix.
const IDKind* IDKindOfID(std::string_view id);

}  // namespace zorv::routes
