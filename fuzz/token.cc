// The token endpoint's reply: the input is the raw bytes of an HTTP reply, served from loopback
// to a refresh. A returned response always has an access token; anything else is an error with
// a message — never an exception, a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "served_reply.h"
#include "shared/auth/token_endpoint.h"

using namespace zorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  shared::Config cfg;
  cfg.mode = "local";
  cfg.apiUrl = fuzz::ServeReply(data, size);
  fuzz::NoThrow("token reply", [&] {
    Context ctx;
    auto tr = shared::auth::PostToken(
        ctx, {{"grant_type", "refresh_token"}, {"refresh_token", "zrt_fuzz"}}, cfg,
        std::chrono::seconds(5));
    if (tr) {
      ZORV_FUZZ_CHECK(!tr->accessToken.empty());
    } else {
      ZORV_FUZZ_CHECK(!tr.error().Message().empty());
    }
  });
  return 0;
}
