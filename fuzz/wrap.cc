// Text laid out for the terminal: wrap and indent over any bytes. The first input byte picks
// the width, the second the prefix; the rest is the text. Wrapping keeps every word in order,
// breaks a line only between words, and indenting prefixes every line once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "check.h"
#include "ui/format.h"

using namespace zorv;

namespace {

// The prefixes the screens use: none, the two-space body indent and the six-space command.
constexpr std::string_view kPrefixes[] = {"", "  ", "      "};

std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', start)) {
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

void CheckWrap(std::string_view text, int width, std::string_view prefix) {
  const std::string out = ui::Wrap(text, width, prefix);
  std::vector<std::string_view> outWords;
  bool first = true;
  for (std::string_view line : Lines(out)) {
    if (!first) {
      ZORV_FUZZ_CHECK(line.substr(0, prefix.size()) == prefix);
      line.remove_prefix(prefix.size());
    }
    first = false;
    const auto words = Fields(line);
    // Over the width only when a single word is longer than the width on its own.
    ZORV_FUZZ_CHECK(static_cast<int64_t>(line.size()) <= width || words.size() <= 1);
    outWords.insert(outWords.end(), words.begin(), words.end());
  }
  ZORV_FUZZ_CHECK(outWords == Fields(text));
  // The text's own line breaks are kept.
  ZORV_FUZZ_CHECK(Lines(out).size() >= Lines(text).size());
}

void CheckIndent(std::string_view text, std::string_view prefix) {
  const std::string out = ui::Indent(text, prefix);
  const auto in = Lines(text);
  ZORV_FUZZ_CHECK(out.size() == text.size() + in.size() * prefix.size());
  ZORV_FUZZ_CHECK(out.substr(0, prefix.size()) == prefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = data[0] % 128;
  const std::string_view prefix = kPrefixes[data[1] % std::size(kPrefixes)];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  fuzz::NoThrow("wrap and indent", [&] {
    CheckWrap(text, width, prefix);
    CheckIndent(text, prefix);
    // The screens wrap at these widths whatever the first byte says.
    CheckWrap(text, 72, "  ");
    CheckWrap(text, 74, "  ");
  });
  return 0;
}
