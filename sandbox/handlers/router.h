// Finds the route of a request among the table's routes and checks what came with it: path ids
// against the id pattern, query and body members against the route's parameters, their types,
// allowed values and the required ones. Read-only after construction; thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "routes/route.h"
#include "sandbox/handlers/call.h"

namespace zorv::sandbox {

class Router {
 public:
  Router();

  /// The validated call for a request, or a Fault: 404 not_found, 405 method_not_allowed,
  /// 400 invalid_id_format, unknown_parameter, missing_parameter, invalid_value, invalid_body.
  Result<Call> Resolve(std::string_view method, std::string_view path,
                       const std::multimap<std::string, std::string>& query, std::string_view body,
                       std::string idempotencyKey) const;

 private:
  struct Pattern {
    const routes::Route* route;
    std::vector<std::string> segments;  // "{id}" for a placeholder
    int placeholders = 0;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace zorv::sandbox
