// The credentials file: the input is written to a scratch file and read back the way every run
// reads it, then handed to the provider choice. Reading never fails and never throws; a record
// that was read is written back by the encoder and reads back the same.
#include "shared/auth/credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "shared/auth/provider.h"
#include "shared/config/config.h"
#include "shared/log/log.h"

using namespace zorv;
namespace auth = zorv::shared::auth;

namespace {

shared::Config ScratchConfig() {
  shared::Config cfg;
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorv-fuzz-credentials-XXXXXX";
  const int fd = ::mkstemp(path.data());
  ZORV_FUZZ_CHECK(fd >= 0);
  ::close(fd);
  cfg.credentialsPath = path;
  cfg.apiUrl = "http://127.0.0.1:9112";
  return cfg;
}

const shared::Config& Config() {
  static const shared::Config kCfg = ScratchConfig();
  return kCfg;
}

void ReplaceFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ZORV_FUZZ_CHECK(fd >= 0);
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    ZORV_FUZZ_CHECK(n > 0);
    content.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

void RemoveScratch() { ::unlink(Config().credentialsPath.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A damaged file is reported as a warning on every read; the fuzzer reads thousands a second.
  shared::log::Configure("error");
  (void)Config();
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const shared::Config& cfg = Config();
  ReplaceFile(cfg.credentialsPath, std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::NoThrow("reading credentials", [&] {
    const auto creds = auth::ReadCredentials(cfg);
    auto provider = auth::Resolve(cfg);
    if (!creds) {
      ZORV_FUZZ_CHECK(!provider);
      ZORV_FUZZ_CHECK(Is(provider.error(), auth::kErrNotAuthenticated));
      return;
    }
    if (provider) {
      (void)(*provider)->Describe();
      (void)(*provider)->Method();
    }
    // The stored form of what was read reads back as the same record.
    ReplaceFile(cfg.credentialsPath, auth::EncodeCredentials(*creds));
    const auto again = auth::ReadCredentials(cfg);
    ZORV_FUZZ_CHECK(again.has_value());
    ZORV_FUZZ_CHECK(*again == *creds);
  });
  return 0;
}
