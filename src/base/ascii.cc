/*
 * Folds only the bytes A–Z by plain arithmetic rather than locale-aware calls, so UTF-8 and all
 * other bytes pass through unchanged in both lowering and comparison.
 */
#include "base/ascii.h"

#include <algorithm>

namespace zorv {
namespace {

char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerByte);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerByte(x) == LowerByte(y);
         });
}

}  // namespace zorv
