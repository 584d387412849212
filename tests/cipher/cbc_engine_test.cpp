// SPDX-License-Identifier: MIT
// The engine's three whole operations: encryption to hex, decryption in
// place (the exports' path) and decryption into a buffer (the device
// record's path), against OpenSSL, which is itself held to NIST's vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "api/vorelin.h"
#include "cipher/cbc_engine.h"
#include "codec/bytes.h"
#include "oracle/oracle.h"
#include "support/published_vectors.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

constexpr const char* password = "engine password";

// A ciphertext, as hex, whose decryption under `password` is exactly `plainBlocks`.
std::string SealBlocks(const Bytes& plainBlocks) {
  return ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password), oracle::ExpectedIv(password),
                                            plainBlocks, false));
}

// What each decryption path makes of hex: the result and the bytes it leaves.
struct Opened {
  std::optional<std::size_t> inPlace;
  std::string text;  // the text after DecryptHexInPlace
  std::ptrdiff_t padded;
  Bytes out;  // the buffer after DecryptHexPadded
};

Opened Open(const std::string& hex) {
  Opened opened;
  opened.text = hex;
  opened.inPlace = DecryptHexInPlace(password, opened.text);
  opened.out.assign((hex.size() + 1) / 2, 0xee);
  opened.padded = DecryptHexPadded(password, hex, opened.out.data());
  return opened;
}

// The oracle's AES-256-CBC, unpadded, on NIST SP 800-38A F.2.5/F.2.6.
TEST(CbcTest, OracleMeetsNistSp800_38aVectors) {
  const auto records = LoadVectors("aes256cbc.vec");
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  const Bytes key = FromHex(r.Get("Key"));
  const Bytes iv = FromHex(r.Get("IV"));
  const Bytes plain = FromHex(r.Get("Plaintext"));
  const Bytes cipher = FromHex(r.Get("Ciphertext"));
  EXPECT_EQ(ToHex(oracle::OpenSslAesCbcEncrypt(key, iv, plain, false)), ToHex(cipher));
  EXPECT_EQ(ToHex(oracle::OpenSslAesCbcDecrypt(key, iv, cipher, false)), ToHex(plain));
}

TEST(EncryptToHexTest, MatchesOpenSslPkcs7AndDecryptsBack) {
  auto rng = SeededRng();
  for (std::size_t length = 0; length <= 300; length += (length < 40 ? 1 : 13)) {
    const Bytes plain = RandomBytes(rng, length);
    std::string hex(VORELIN_AES_HEX_SIZE(length), '\x5a');
    ASSERT_EQ(EncryptToHex(password, plain, hex), VORELIN_AES_HEX_LENGTH(length));
    ASSERT_EQ(hex.back(), '\0');
    hex.pop_back();
    EXPECT_EQ(hex, ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password),
                                                      oracle::ExpectedIv(password), plain)))
        << "length " << length;

    const Opened opened = Open(hex);
    ASSERT_EQ(opened.inPlace, length);
    EXPECT_EQ(ToBytes(std::string_view(opened.text).substr(0, length)), plain) << "length " << length;
    ASSERT_EQ(opened.padded, static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Bytes(opened.out.begin(), opened.out.begin() + static_cast<std::ptrdiff_t>(length)), plain);
  }
}

TEST(DecryptTest, PaddingRulesOnBothPaths) {
  struct Case {
    const char* name;
    std::size_t blocks;
    Bytes tail;  // the last bytes of the decrypted blocks; the rest is 0x41
    std::ptrdiff_t expected;
  } const cases[] = {
      {"last byte zero keeps every byte", 2, {0x05, 0x00}, 32},
      {"whole block of 0x10", 2, Bytes(16, 0x10), 16},
      {"one byte of 0x01", 1, {0x01}, 15},
      {"three bytes of 0x03", 1, {0x03, 0x03, 0x03}, 13},
      {"pad 0x11 is too long", 1, {0x11}, -1},
      {"pad 0xff", 1, {0xff}, -1},
      {"pad bytes differ", 1, {0x02, 0x03}, -1},
      {"short run of 0x04", 1, {0x01, 0x04, 0x04, 0x04}, -1},
      // Past the 4,096 bytes where decryption in place takes its long way.
      {"long, one byte of 0x01", 300, {0x01}, 300 * 16 - 1},
      {"long, pad bytes differ", 300, {0x02, 0x03}, -1},
  };
  for (const auto& c : cases) {
    Bytes plain(c.blocks * 16, 0x41);
    std::copy(c.tail.begin(), c.tail.end(), plain.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    const std::string hex = SealBlocks(plain);
    const Opened opened = Open(hex);
    EXPECT_EQ(opened.padded, c.expected) << c.name;
    EXPECT_EQ(opened.out, plain) << c.name << ": the decrypted blocks are in out either way";
    if (c.expected < 0) {
      EXPECT_EQ(opened.inPlace, std::nullopt) << c.name;
      EXPECT_EQ(opened.text, hex) << c.name << ": a failure leaves the text as it was";
    } else {
      EXPECT_EQ(opened.inPlace, static_cast<std::size_t>(c.expected)) << c.name;
      EXPECT_EQ(ToBytes(std::string_view(opened.text).substr(0, plain.size())), plain) << c.name;
    }
  }
}

TEST(DecryptTest, EmptyAndPartialBlocksAreRefused) {
  const std::string hex = SealBlocks(Bytes(32, 0x10));
  for (std::size_t length : {0, 1, 2, 30, 33, 34, 62}) {
    const Opened opened = Open(hex.substr(0, length));
    EXPECT_EQ(opened.inPlace, std::nullopt) << "length " << length;
    EXPECT_EQ(opened.text, hex.substr(0, length)) << "length " << length;
    EXPECT_EQ(opened.padded, -1) << "length " << length;
    // The bytes stay as decoded, undecrypted.
    EXPECT_EQ(ToHex(opened.out).substr(0, length - length % 2), hex.substr(0, length - length % 2))
        << "length " << length;
  }
}

}  // namespace
}  // namespace vorelin::test
