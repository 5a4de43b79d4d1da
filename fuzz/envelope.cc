// Service replies: the input is a reply body, decoded the way the client decodes it — as the
// envelope of a success, and as the error of a failure for several statuses — then shown the
// way a run ends: rendered in text, verbose and --json mode, and turned into an exit code.
#include "api/envelope.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "command/kind.h"
#include "terminal/writer.h"

using namespace zorv;

namespace {

constexpr int kStatuses[] = {400, 401, 403, 404, 409, 422, 429, 500, 503};

void RenderAllModes(const api::Response* resp, const Err* e) {
  for (bool jsonMode : {false, true}) {
    for (bool verbose : {false, true}) {
      const terminal::Writer w{
          .out = nullptr, .err = nullptr, .jsonMode = jsonMode, .verbose = verbose};
      if (resp != nullptr) w.Render(*resp);
      if (e != nullptr) w.RenderError(*e);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  fuzz::NoThrow("reply decoding", [&] {
    if (auto env = api::DecodeEnvelope(body)) {
      const api::Response resp{.status = 200, .body = std::string(body), .envelope = *env};
      RenderAllModes(&resp, nullptr);
    }
    (void)api::Truncate(body, 2000);

    for (int status : kStatuses) {
      const Err e = api::DecodeError(status, std::string(body));
      ZORV_FUZZ_CHECK(e);
      // Every failed reply becomes the service's error with a code, keeping status and body.
      const auto* se = As<api::Error>(e);
      ZORV_FUZZ_CHECK(se != nullptr);
      ZORV_FUZZ_CHECK(!se->code.empty());
      ZORV_FUZZ_CHECK(se->status == status);
      ZORV_FUZZ_CHECK(se->body == body);
      ZORV_FUZZ_CHECK(e.Message() == se->message);
      const int exit = command::ExitCodeOf(e);
      ZORV_FUZZ_CHECK(exit >= 1 && exit <= 10);
      RenderAllModes(nullptr, &e);
    }
  });
  return 0;
}
