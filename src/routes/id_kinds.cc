/*
 * Looks up id kinds in one constant table: by an argument's name, by an id's prefix, or by a whole
 * id cut at its first underscore. Every lookup returns the first matching row.
 */
#include "routes/id_kinds.h"

namespace zorv::routes {

namespace {

constexpr IDKind kKinds[] = {
    {"shot", "shot", "shot"},
    {"scene", "scene", "scene"},
    {"character", "char", "character"},
    {"set", "set", "set"},
    {"project", "proj", "project"},
    {"outfit", "outfit", "outfit"},
    {"line", "line", "line"},
    {"underLine", "line", "line"},
    {"broll", "broll", "b-roll clip"},
    {"batch", "batch", "batch"},
    {"asset", "asset", "asset"},
    {"lock", "lock", "lock"},
    {"change", "change", "change"},
    {"version", "ver", "version"},
    {"plan", "plan", "plan"},
    {"job", "job", "job"},
    {"audit", "audit", "audit"},
    {"org", "org", "org"},
    {"member", "mem", "member"},
    {"object", "obj", "object"},
    {"selection", "sel", "selection"},
    {"actor", "actor", "digital actor"},
    {"finding", "finding", "finding"},
    {"pattern", "pattern", ""},
    // Snapshots are named by id only, never by an argument of their own.
    {"", "snap", "snapshot"},
};

bool EndsWith(std::string_view s, std::string_view tail) {
  // Requires the name to be strictly longer than the suffix, so a name that is only the suffix,
  // such as "Id", matches nothing.
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::span<const IDKind> IDKinds() { return kKinds; }

std::string_view IDStem(std::string_view argName) {
  if (EndsWith(argName, "Ids")) return argName.substr(0, argName.size() - 3);
  if (EndsWith(argName, "Id")) return argName.substr(0, argName.size() - 2);
  return {};
}

const IDKind* IDKindOfArg(std::string_view argName) {
  const std::string_view stem = IDStem(argName);
  // An empty stem returns early, so the snapshot row, whose stem is empty, is never found by
  // argument.
  if (stem.empty()) return nullptr;
  for (const auto& k : kKinds) {
    if (k.stem == stem) return &k;
  }
  return nullptr;
}

const IDKind* IDKindOfPrefix(std::string_view prefix) {
  // Rows that share a prefix resolve to the first one: "line" finds the line row, not underLine.
  for (const auto& k : kKinds) {
    if (k.prefix == prefix) return &k;
  }
  return nullptr;
}

const IDKind* IDKindOfID(std::string_view id) {
  // Cuts at the first underscore, so "char_01H8N4" gives "char". An id with no underscore returns
  // nullptr.
  const size_t cut = id.find('_');
  return cut == std::string_view::npos ? nullptr : IDKindOfPrefix(id.substr(0, cut));
}

}  // namespace zorv::routes
