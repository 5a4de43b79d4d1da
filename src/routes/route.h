// The command catalogue: Route and Param records, the rules that derive flag spellings and
// command texts from them, and the lookups over the one ordered table `All`.
// The table is built once on first use and read-only afterwards; every function is thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::routes {

// ParamType values: "string", "int", "bool", "json", "list".
// ParamIn values: "body", "query", "local", or empty (decided by the method; see Where).
// Family values, in help order: "SELECT", "UPLOAD", "DOWNLOAD", "CHANGE", "GENERATE",
// "MANAGE", "LOCAL". Credits values: "Free", "Policy", "Spends".
// All texts are string literals with static storage, so the records copy cheaply.

struct Param {
  std::string_view Name;
  std::string_view Type = "string";
  std::vector<std::string_view> Enum = {};
  bool Required = false;
  std::string_view Help = "";
  std::string_view In = "";
  std::string_view Dotted = "";

  /// "--" plus the kebab form of Dotted (dots become hyphens), or of Name.
  std::string Flag() const;
  /// In when set; otherwise "query" for GET and DELETE and "body" for any other method.
  std::string_view Where(std::string_view method) const;
};

struct Route {
  std::string_view Noun;
  std::string_view Verb = "";
  std::string_view Method = "";
  std::string_view Path = "";
  std::vector<std::string_view> Args = {};
  std::string_view Family = "";
  std::string_view Credits = "Free";
  std::string_view Batchable = "";
  std::string_view Summary = "";
  std::vector<routes::Param> Params = {};
  std::string_view Example = "";
  std::string_view Corpus = "";
  std::string_view Note = "";
  std::string_view Blocked = "";
  bool LocalPath = false;

  /// Noun, a space, Verb; the noun alone for a verbless route.
  std::string Command() const;
  /// Method, a space, Path (a single space for LOCAL routes).
  std::string Endpoint() const;
  /// The first parameter whose Flag equals the spelling exactly.
  const routes::Param* ByFlag(std::string_view flag) const;
  /// The first parameter whose Name equals the name exactly.
  const routes::Param* Param(std::string_view name) const;
};

/// Camel case to kebab case: every ASCII capital becomes "-" plus its lower case letter,
/// except at the very start where the hyphen is left out.
std::string Kebab(std::string_view s);

/// The ordered table of all 154 routes.
const std::vector<Route>& All();
/// The first route whose Noun and Verb equal the arguments exactly; nullptr when none.
const Route* Lookup(std::string_view noun, std::string_view verb);
/// Every distinct noun in order of first appearance.
std::vector<std::string_view> Nouns();
/// Every route of the noun, in table order.
std::vector<const Route*> VerbsFor(std::string_view noun);

// Shared flag sets. Each call returns a fresh copy.
std::vector<routes::Param> ExportTargets();
std::vector<routes::Param> SelectFilters(std::string_view in);
routes::Param OutParam();

}  // namespace zorv::routes
