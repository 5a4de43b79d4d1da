// Service replies as they arrive: the input is the raw bytes of an HTTP reply (status line,
// headers, body), served from loopback to the client, which reads and decodes it the way every
// command does. Whatever arrives ends as a Response or an error with a message and a valid
// exit code — never an exception, a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/client.h"
#include "check.h"
#include "command/kind.h"
#include "served_reply.h"

using namespace zorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config::Config cfg;
  cfg.mode = "local";
  cfg.apiUrl = fuzz::ServeReply(data, size);
  auto client = api::New(cfg, nullptr);
  client.limit = std::chrono::seconds(5);
  fuzz::NoThrow("reply", [&] {
    Context ctx;
    auto resp = client.Do(ctx, "GET", "/v1/projects", {}, nullptr, "");
    if (resp) {
      ZORV_FUZZ_CHECK(resp->status >= 100 && resp->status < 400);
    } else {
      ZORV_FUZZ_CHECK(!resp.error().Message().empty());
      const int exit = command::ExitCodeOf(resp.error());
      ZORV_FUZZ_CHECK(exit >= 1 && exit <= 10);
    }
  });
  return 0;
}
