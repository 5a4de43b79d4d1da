#include "base/crypto.h"

#include <gtest/gtest.h>

#include <array>

namespace zorv {
namespace {

TEST(Crypto, Sha256KnownDigests) {
  struct Case {
    std::string input, hex;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Sha256 h;
    ASSERT_FALSE(h.Error());
    h.Update(c.input);
    EXPECT_EQ(h.FinalHex(), c.hex);
  }
  Sha256 split;
  split.Update("a");
  split.Update("bc");
  EXPECT_EQ(split.FinalHex(), cases[1].hex);
}

TEST(Crypto, RandomBytesDiffer) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_FALSE(RandomBytes(a));
  ASSERT_FALSE(RandomBytes(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zorv
