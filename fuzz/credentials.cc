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

shared::Config scratchConfig() {
  shared::Config cfg;
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorv-fuzz-credentials-XXXXXX";
  const int fd = ::mkstemp(path.data());
  FUZZ_CHECK(fd >= 0);
  ::close(fd);
  cfg.CredentialsPath = path;
  cfg.APIURL = "http://127.0.0.1:9112";
  return cfg;
}

const shared::Config& config() {
  static const shared::Config cfg = scratchConfig();
  return cfg;
}

void replaceFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    FUZZ_CHECK(n > 0);
    content.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

void removeScratch() { ::unlink(config().CredentialsPath.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A damaged file is reported as a warning on every read; the fuzzer reads thousands a second.
  shared::log::Configure("error");
  (void)config();
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const shared::Config& cfg = config();
  replaceFile(cfg.CredentialsPath, std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::noThrow("reading credentials", [&] {
    const auto creds = auth::ReadCredentials(cfg);
    auto provider = auth::Resolve(cfg);
    if (!creds) {
      FUZZ_CHECK(!provider);
      FUZZ_CHECK(Is(provider.error(), auth::ErrNotAuthenticated));
      return;
    }
    if (provider) {
      (void)(*provider)->Describe();
      (void)(*provider)->Method();
    }
    // The stored form of what was read reads back as the same record.
    replaceFile(cfg.CredentialsPath, auth::EncodeCredentials(*creds));
    const auto again = auth::ReadCredentials(cfg);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *creds);
  });
  return 0;
}
