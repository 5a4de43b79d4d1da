#include "mcp/local.h"

#include "routes/route.h"

namespace zorv::mcp {

command::StatusFact ToolsFact() {
  size_t tools = 0;
  for (const auto& r : routes::All()) tools += r.family != routes::Family::kLocal ? 1 : 0;
  return {"Tools", std::to_string(tools) + " commands of ZORV"};
}

}  // namespace zorv::mcp
