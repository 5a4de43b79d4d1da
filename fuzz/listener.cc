// The sign-in listener reading what one connection sends (a browser, or anything else on this
// machine): the input is those bytes. A request is answered only once its head is complete,
// always with one of the listener's fixed answers and never with text taken from the request;
// an unfinished head is read on until it passes its limit; a code is handed over only with the
// approved page, and a refusal always has a message. Nothing throws.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "check.h"
#include "shared/auth/loopback_listener.h"

using namespace zorv;
using shared::auth::ReadRequest;

namespace {

constexpr std::string_view kState = "c3RhdGUtc3RhdGUtc3RhdGU";

std::string Request(std::string_view method, std::string_view target) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n\r\n";
}

// Every answer the listener has, taken from requests of each kind.
const std::set<std::string>& FixedAnswers() {
  static const std::set<std::string> kAll = [] {
    const std::string s = "&state=" + std::string(kState);
    std::set<std::string> out{ReadRequest("nonsense\r\n\r\n", kState).reply};
    const std::string targets[] = {"/callback?code=c" + s, "/callback?error=access_denied" + s,
                                   "/callback?code=c&state=other", "/callback?" + s.substr(1),
                                   "/x"};
    for (const char* method : {"GET", "HEAD"}) {
      for (const auto& target : targets) {
        out.insert(ReadRequest(Request(method, target), kState).reply);
      }
    }
    return out;
  }();
  return kAll;
}

// The approved page, with its body and without (the answer to HEAD).
bool Approved(const std::string& reply) {
  const std::string target = "/callback?code=c&state=" + std::string(kState);
  return reply == ReadRequest(Request("GET", target), kState).reply ||
         reply == ReadRequest(Request("HEAD", target), kState).reply;
}

// Where the first blank line ends; npos when the head is unfinished.
size_t HeadEnd(std::string_view in) {
  const size_t crlf = in.find("\r\n\r\n"), lf = in.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
  return crlf < lf ? crlf + 4 : lf + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::NoThrow("listener request", [&] {
    const auto step = ReadRequest(in, kState);
    const size_t end = HeadEnd(in);
    if (end == std::string_view::npos) {
      ZORV_FUZZ_CHECK(step.done == (size > shared::auth::kMaxRequestHead));
      ZORV_FUZZ_CHECK(step.reply.empty() && !step.post);
      return;
    }
    ZORV_FUZZ_CHECK(step.done);
    ZORV_FUZZ_CHECK(FixedAnswers().count(step.reply) == 1);
    // Whatever follows the head changes nothing.
    const auto head = ReadRequest(in.substr(0, end), kState);
    ZORV_FUZZ_CHECK(head.reply == step.reply);
    ZORV_FUZZ_CHECK(head.post.has_value() == step.post.has_value());
    if (!step.post) return;
    ZORV_FUZZ_CHECK(head.post->code == step.post->code);
    ZORV_FUZZ_CHECK(step.post->code.empty() == static_cast<bool>(step.post->err));
    if (!step.post->code.empty()) ZORV_FUZZ_CHECK(Approved(step.reply));
    if (step.post->err) {
      ZORV_FUZZ_CHECK(!step.post->err.Message().empty());
      ZORV_FUZZ_CHECK(!Approved(step.reply));
    }
  });
  return 0;
}
