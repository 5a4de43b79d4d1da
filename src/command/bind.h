// Binding: a command's argument values, keyed by name as the route table gives them, checked
// against each argument's type and shape and filed into the request they make. Both front ends
// end here: the command line parses its words and flags into values first; zorv-mcp passes a
// model's arguments straight in. Every refusal is a SyntaxError with its Refusal; pure.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "command/values.h"
#include "routes/route.h"

namespace zorv::command {

using json = nlohmann::json;

/// One command bound to its route: the positional words, and the body, query, idempotency key
/// and local values (those that never leave this machine: out, watch, confirm) that Prepare
/// and Send turn into one request.
struct Bound {
  const routes::Route* route = nullptr;
  std::vector<std::string> args;
  json body = json::object();
  std::map<std::string, std::vector<std::string>> query;
  std::string idempotencyKey;
  json local = json::object();
};

/// Binds `values`: the route's positional arguments by name ("shotId": "shot_01H8N4") and its
/// parameters by name, a dotted one nested ({"budget": {"maxCredits": 5}}). An integer must be
/// a JSON integer, a switch a boolean, a list an array of texts (or one text of comma-separated
/// items), a JSON parameter a value of its shape's type. Keys it does not know are the
/// caller's to refuse; they are not read.
Result<Bound> Bind(const routes::Route& r, json values);

}  // namespace zorv::command
