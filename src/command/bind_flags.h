// Flag binding: refuses flags the route does not have, converts each given flag's text into a
// typed value by its Param, and files it into the body, the query, the idempotency key or the
// local values of a Bound request. Every refusal is a SyntaxError; nothing is sent.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "command/parse.h"
#include "routes/route.h"

namespace zorv::command {

using json = nlohmann::json;

/// One command bound to its route, from flags or from a tool's arguments alike: the positional
/// words, and the body, query, idempotency key and local values (those that never leave this
/// machine: --out, --watch, --confirm) that Prepare and Send turn into one request.
struct Bound {
  routes::Route route;
  std::vector<std::string> args;
  json body = json::object();
  std::map<std::string, std::vector<std::string>> query;
  std::string idempotencyKey;
  json local = json::object();
};

Result<Bound> BindFlags(const decltype(Parsed::flags)& flags,
                        const decltype(Parsed::repeated)& repeated, const routes::Route& r);
/// A typed value: a string, an integer, a bool, an array of strings, or any JSON value.
Result<json> Coerce(const std::string& text, const std::vector<std::string>* repeated,
                    const routes::Param& p);
Err CheckEnumList(const std::vector<std::string>& items, const routes::Param& p);
Result<json> JSONRaw(const std::string& text, const routes::Param& p);
void SetNested(json& body, const routes::Param& p, json value);
std::string QueryString(const json& value);

}  // namespace zorv::command
