// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "api/vorelin.h"
#include "cipher/cbc_engine.h"
#include "codec/bytes.h"
#include "support/openssl_oracle.h"
#include "support/published_vectors.h"

namespace vorelin::test {
namespace {

// Checks the cipher at two levels. CbcEncrypt and CbcDecrypt take a ready key and IV, which
// FromBytes fills from a published vector; it copies without a bounds check, so the inputs must
// fit the arrays. EncryptPadded and DecryptPadded start from a password and are compared with
// OpenSSL under the expected key and IV. SealBlocks encrypts without padding, which lets a test
// choose the exact bytes that decryption will find at the end.
KeyIv FromBytes(const Bytes& key, const Bytes& iv) {
  KeyIv keyIv;
  std::copy(key.begin(), key.end(), keyIv.key.bytes.begin());
  std::copy(iv.begin(), iv.end(), keyIv.iv.bytes.begin());
  return keyIv;
}

constexpr const char* password = "engine password";

// A ciphertext whose decryption under `password` is exactly `plainBlocks`.
Bytes SealBlocks(const Bytes& plainBlocks) {
  // With padding off, the input has to be a whole number of 16-byte blocks.
  return OpenSslAesCbcEncrypt(ExpectedKey(password), ExpectedIv(password), plainBlocks, false);
}

TEST(CbcTest, NistSp800_38aVectors) {
  const auto records = LoadVectors("aes256cbc.vec");
  // This must stop the test, not just record a failure, because records[0] is read next.
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  const KeyIv keyIv = FromBytes(FromHex(r.Get("Key")), FromHex(r.Get("IV")));
  const Bytes plain = FromHex(r.Get("Plaintext"));
  const Bytes cipher = FromHex(r.Get("Ciphertext"));

  Bytes out(plain.size());
  CbcEncrypt(keyIv, plain.data(), plain.size(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(cipher));
  CbcDecrypt(keyIv, cipher.data(), cipher.size(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(plain));
  // In place gives the same.
  out = plain;
  CbcEncrypt(keyIv, out.data(), out.size(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(cipher));
}

TEST(EncryptPaddedTest, MatchesOpenSslPkcs7AndDecryptsBack) {
  auto rng = SeededRng();
  // Goes through every length up to 40, which covers each position within a block, then in steps
  // of 13 to exactly 300.
  for (std::size_t length = 0; length <= 300; length += (length < 40 ? 1 : 13)) {
    const Bytes plain = RandomBytes(rng, length);
    Bytes cipher(PaddedSize(length));
    ASSERT_EQ(EncryptPadded(password, plain.data(), length, cipher.data()),
              VORELIN_AES_HEX_LENGTH(length) / 2);
    EXPECT_EQ(ToHex(cipher), ToHex(OpenSslAesCbcEncrypt(ExpectedKey(password), ExpectedIv(password), plain)))
        << "length " << length;

    // The padding is decrypted into the output too, so it needs room for the whole ciphertext and
    // is cut to the payload only afterwards.
    Bytes back(cipher.size());
    ASSERT_EQ(DecryptPadded(password, cipher.data(), cipher.size(), back.data()),
              static_cast<std::ptrdiff_t>(length));
    back.resize(length);
    EXPECT_EQ(back, plain);
  }
}

TEST(DecryptPaddedTest, PaddingRules) {
  // An accepted pad is taken off the total: one block ending in three bytes of 0x03 gives 16 - 3 =
  // 13. The run of 0x04 fails because the fourth byte from the end is 0x01.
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
  };
  for (const auto& c : cases) {
    Bytes plain(c.blocks * 16, 0x41);
    std::copy(c.tail.begin(), c.tail.end(), plain.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    const Bytes cipher = SealBlocks(plain);
    Bytes out(cipher.size());
    EXPECT_EQ(DecryptPadded(password, cipher.data(), cipher.size(), out.data()), c.expected) << c.name;
    // The output is filled even when -1 is returned, so a caller must go by the result and not by
    // what the buffer holds.
    EXPECT_EQ(out, plain) << c.name << ": the decrypted blocks are in out either way";
  }
}

TEST(DecryptPaddedTest, EmptyAndPartialBlocksAreRefusedUntouched) {
  // Each block decrypts to 16 bytes of 0x10, which is valid padding, so only the length can cause
  // the refusal.
  const Bytes cipher = SealBlocks(Bytes(32, 0x10));
  for (std::size_t length : {0, 1, 15, 17, 31}) {
    Bytes out(48, 0xee);
    EXPECT_EQ(DecryptPadded(password, cipher.data(), length, out.data()), -1) << "length " << length;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xee; }));
  }
}

}  // namespace
}  // namespace vorelin::test
