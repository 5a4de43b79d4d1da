// Names that come from outside: the media type of an upload's file name, and the name a
// downloaded file gets inside --out from the file name and kind in a reply. A download name
// is never empty, ".", ".." and never holds "/" or NUL, so no file lands outside the folder,
// nor a control character or bidirectional override, so no name on disk steers a terminal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "check.h"
#include "transfer/download.h"
#include "transfer/media_type.h"

using namespace zorv;

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void CheckMediaType(const std::string& path) {
  const std::string_view ext = transfer::ExtensionOf(path);
  if (!ext.empty()) {
    ZORV_FUZZ_CHECK(ext.front() == '.');
    ZORV_FUZZ_CHECK(std::string_view(path).substr(path.size() - ext.size()) == ext);
    ZORV_FUZZ_CHECK(ext.find_first_of("/\\") == std::string_view::npos);
  }
  const std::string type = transfer::ContentType(path);
  ZORV_FUZZ_CHECK(type.find('/') != std::string::npos);
  // Extensions are matched without regard to ASCII case.
  ZORV_FUZZ_CHECK(transfer::ContentType(Upper(path)) == type);
}

// A code point that steers a terminal, reverses the order text is shown in or shows as nothing.
bool Steers(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (IsControlRune(r.cp)) return true;
    i += r.len;
  }
  return false;
}

void CheckDestination(const std::string& filename, const std::string& kind, size_t n) {
  const std::string name = transfer::DestinationName(filename, kind, n).written;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    std::fprintf(stderr, "download name escapes the folder: %s\n", Quote(name).c_str());
    std::abort();
  }
  ZORV_FUZZ_CHECK(!Steers(name));
  ZORV_FUZZ_CHECK(name.front() != '.');
  ZORV_FUZZ_CHECK(name.size() <= transfer::kMaxNameBytes);
  // A usable last element of the file name that fits is taken as it is, each character that
  // steers replaced by one "_" and a leading dot by "_".
  const std::string last = filename.substr(filename.find_last_of('/') + 1);
  if (!last.empty() && last != "." && last != ".." && last.find('\0') == std::string::npos &&
      last.size() <= transfer::kMaxNameBytes) {
    ZORV_FUZZ_CHECK(Steers(last) || last.front() == '.' || name == last);
    ZORV_FUZZ_CHECK(RuneCount(name) == RuneCount(last));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string filename = in.ConsumeRandomLengthString(256);
  const std::string kind = in.ConsumeRandomLengthString(64);
  const size_t n = in.ConsumeIntegral<size_t>();
  fuzz::NoThrow("names", [&] {
    CheckMediaType(filename);
    CheckDestination(filename, kind, n);
  });
  return 0;
}
