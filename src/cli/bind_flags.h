// Flag binding: refuses flags the route does not have, converts each given flag's text into a
// typed value by its Param, and files it into the body, the query, the idempotency key or the
// local values of a `bound` request. Every refusal is a SyntaxError; nothing is sent.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/parse.h"
#include "routes/route.h"

namespace zorv::cli {

using json = nlohmann::json;

struct bound {
  routes::Route route;
  std::vector<std::string> args;
  json body = json::object();
  std::map<std::string, std::vector<std::string>> query;
  std::string idempotencyKey;
  json local = json::object();
};

Result<bound> bindFlags(const decltype(parsed::flags)& flags,
                        const decltype(parsed::repeated)& repeated, const routes::Route& r);
/// A typed value: a string, an integer, a bool, an array of strings, or any JSON value.
Result<json> coerce(const std::string& text, const std::vector<std::string>* repeated,
                    const routes::Param& p);
Err checkEnumList(const std::vector<std::string>& items, const routes::Param& p);
Result<json> jsonRaw(const std::string& text, const routes::Param& p);
void setNested(json& body, const routes::Param& p, json value);
std::string queryString(const json& value);

}  // namespace zorv::cli
