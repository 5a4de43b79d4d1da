/*
 * Checks the libcrypto-backed functions against fixed expected outputs: SHA-256 of whole and split
 * input, HMAC-SHA256 with a short key and with one longer than a block, and that two random draws
 * differ.
 */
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
  // Feeding the input in two Update calls must give the same digest as feeding it whole, cases[1]
  // being "abc".
  Sha256 split;
  split.Update("a");
  split.Update("bc");
  EXPECT_EQ(split.FinalHex(), cases[1].hex);
}

TEST(Crypto, HmacSha256KnownMacs) {
  struct Case {
    std::string name, key, data, hex;
  };
  const std::vector<Case> cases = {
      {"short key", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"key longer than a block, hashed first", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mac = HmacSha256(c.key, c.data);
    ASSERT_TRUE(mac) << mac.error().Message();
    EXPECT_EQ(Hex(*mac), c.hex);
  }
}

TEST(Crypto, RandomBytesDiffer) {
  // Two equal 32-byte draws are vanishingly unlikely, so a match means the source did not really
  // fill them.
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_FALSE(RandomBytes(a));
  ASSERT_FALSE(RandomBytes(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zorv
