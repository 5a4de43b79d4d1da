// zorv-mcp's inputs from the client: one line through the JSON-RPC reader, or one tool's JSON
// arguments through argument binding over the real route table. The first byte picks which
// (and, with the second, for binding, the route). The reader answers every line with a message or
// an error of the protocol's codes, and the answer is one line; binding either binds or refuses
// with a usage error that becomes an isError result, and a spending tool's budget always goes out
// within the cap. Nothing may crash or throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_read.h"
#include "check.h"
#include "command/kind.h"
#include "mcp/arguments.h"
#include "mcp/calls.h"
#include "mcp/jsonrpc.h"
#include "mcp/route_traits.h"
#include "routes/route.h"

namespace {

using namespace zorv;

void ReadLine(std::string_view line) {
  mcp::Incoming in = mcp::ReadMessage(line);
  if (const auto* err = std::get_if<mcp::RpcError>(&in)) {
    ZORV_FUZZ_CHECK(err->code == mcp::kParseError || err->code == mcp::kInvalidRequest ||
                    err->code == mcp::kInvalidParams);
    ZORV_FUZZ_CHECK(err->id.is_null() || err->id.is_string() || err->id.is_number_integer());
    std::string out = mcp::Line(mcp::ErrorReply(err->id, err->code, err->message));
    ZORV_FUZZ_CHECK(out.find('\n') == out.size() - 1);
    ZORV_FUZZ_CHECK(!ReadJSON(out).is_discarded());
  } else if (const auto* m = std::get_if<mcp::Message>(&in)) {
    ZORV_FUZZ_CHECK(m->params.is_object());
    ZORV_FUZZ_CHECK(m->notification == m->id.is_null());
    // An answer echoes the id and whatever text came in; it must stay one line of JSON.
    std::string out = mcp::Line(mcp::ErrorReply(m->id, mcp::kMethodNotFound, m->method));
    ZORV_FUZZ_CHECK(out.find('\n') == out.size() - 1);
    ZORV_FUZZ_CHECK(!ReadJSON(out).is_discarded());
  }
}

void BindArguments(uint16_t pick, std::string_view text) {
  const auto& all = routes::All();
  const routes::Route& r = all[pick % all.size()];
  if (mcp::IsLocalOnly(r)) return;
  nlohmann::json args = ReadJSON(text);
  if (args.is_discarded()) return;
  // Roots that do not exist: paths resolve against nothing of the machine's.
  const mcp::Fences fences{.uploadRoot = "/nonexistent/zorv-fuzz/up",
                           .downloadRoot = "/nonexistent/zorv-fuzz/down",
                           .settings = "/nonexistent/zorv-fuzz/up/settings",
                           .credentials = "/nonexistent/zorv-fuzz/up/settings/credentials.json"};
  auto b = mcp::BindArguments(r, args, fences, int64_t{100});
  if (b) {
    // Whatever budget the arguments wrote, what goes out is one the cap bounds.
    if (mcp::BudgetParam(r) != nullptr) {
      const nlohmann::json& spend = b->body["budget"]["maxCredits"];
      ZORV_FUZZ_CHECK(spend.is_number_integer() && spend.get<int64_t>() >= 1 &&
                      spend.get<int64_t>() <= 100);
    }
    return;
  }
  ZORV_FUZZ_CHECK(command::ExitCodeOf(b.error()) == 2);
  nlohmann::json result = mcp::ErrorResult(b.error());
  ZORV_FUZZ_CHECK(result["isError"] == true);
  ZORV_FUZZ_CHECK(result["structuredContent"]["error"]["kind"] == "usage");
  ZORV_FUZZ_CHECK(!mcp::Line(result).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  zorv::fuzz::NoThrow("zorv-mcp input", [&] {
    if (data[0] % 2 == 0) {
      ReadLine(rest);
    } else if (!rest.empty()) {
      // Seven bits of the first byte and the low bit of the second pick the route: one byte
      // alone would never reach the routes past the first 128.
      const auto pick = static_cast<uint16_t>(data[0] / 2 + 128 * (data[1] % 2));
      BindArguments(pick, rest.substr(1));
    }
  });
  return 0;
}
