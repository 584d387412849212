// SPDX-License-Identifier: MIT
// Vorelin_AESEncrypt and Vorelin_AESDecrypt, reached only through the C header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>

#include "api/vorelin.h"
#include "codec/bytes.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

// Compares encryption with OpenSSL's AES-CBC under the key and IV expected for a password, then
// feeds such hex texts back to decryption. Encrypt produces the text for most tests and checks its
// length and zero byte on the way. Decryption writes its result over the hex text it is given, so
// a test that needs the original afterwards works on a copy. Outputs are filled with the guard
// byte, so a refused call or a write past the end shows as a changed byte.
constexpr char guard = '\x5a';
constexpr const char* password = "export password";

std::string Encrypt(const char* pw, const Bytes& plain) {
  // The extra character is for the zero byte, which the size argument leaves out. It starts as the
  // guard, so finding '\0' there proves that the call wrote it.
  std::string hex(VORELIN_AES_HEX_LENGTH(plain.size()) + 1, guard);
  const int32_t n = Vorelin_AESEncrypt(pw, plain.data(), static_cast<int32_t>(plain.size()), hex.data(),
                                       static_cast<uint32_t>(hex.size() - 1));
  EXPECT_EQ(n, static_cast<int32_t>(hex.size() - 1));
  EXPECT_EQ(hex.back(), '\0');
  hex.pop_back();
  return hex;
}

TEST(AESEncryptTest, LengthsAndOpenSslCiphertext) {
  auto rng = SeededRng();
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 100, 4096}) {
    const Bytes plain = RandomBytes(rng, length);
    const std::string hex = Encrypt(password, plain);
    EXPECT_EQ(hex.size(), VORELIN_AES_HEX_LENGTH(length));
    EXPECT_EQ(hex, ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password),
                                                      oracle::ExpectedIv(password), plain)))
        << "length " << length;
    EXPECT_EQ(hex, Encrypt(password, plain)) << "same password and payload, same text";
  }
}

// The size macros a host allocates by: the largest length's text fits the
// int32_t result, one byte more does not, and the buffer holds the zero byte.
static_assert(VORELIN_AES_HEX_LENGTH(VORELIN_AES_MAX_PLAIN_LENGTH) == 2147483616 &&
              VORELIN_AES_HEX_LENGTH(VORELIN_AES_MAX_PLAIN_LENGTH + 1) > INT32_MAX &&
              VORELIN_AES_HEX_SIZE(15) == 33 && VORELIN_AES_HEX_SIZE(16) == 65);

TEST(AESEncryptTest, HexOutSizeIsTheLargestAcceptedLength) {
  const Bytes plain(20, 0x61);  // 64 hex characters
  // 20 bytes pad to 32, hence 64 characters. A size of 64 is accepted although 65 bytes are
  // written, so a caller must keep one byte more than the size it passes; the 8 spare bytes here
  // cover that.
  for (uint32_t size : {63u, 64u, 65u, 1000u}) {
    std::string out(size + 8, guard);
    const int32_t n = Vorelin_AESEncrypt(password, plain.data(), 20, out.data(), size);
    if (size < 64) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(out, std::string(size + 8, guard)) << "hexOut untouched";
    } else {
      EXPECT_EQ(n, 64);
      EXPECT_EQ(out[64], '\0');
      EXPECT_TRUE(std::all_of(out.begin() + 65, out.end(), [](char c) { return c == guard; }))
          << "nothing written past the text and its zero byte, size " << size;
    }
  }
}

TEST(AESEncryptTest, BadArgumentsGiveMinusOneAndWriteNothing) {
  const char plain[] = "abc";
  struct Case {
    const char* name;
    const char* password;
    const void* plain;
    int32_t plainLen;
    bool nullOut;
    uint32_t size;
  } const cases[] = {
      {"negative length", password, plain, -1, false, 100},
      {"most negative length", password, plain, std::numeric_limits<int32_t>::min(), false, 100},
      {"null password", nullptr, plain, 3, false, 100},
      {"null plain with a length", password, nullptr, 3, false, 100},
      {"null hexOut", password, plain, 3, true, 100},
      // The largest length's text is the longest that fits the int32_t result.
      {"one byte over the largest length", password, plain, VORELIN_AES_MAX_PLAIN_LENGTH + 1, false,
       std::numeric_limits<uint32_t>::max()},
      // 2^31 - 1 bytes would need more than 2^32 hex characters.
      {"result beyond the 32-bit range", password, plain, std::numeric_limits<int32_t>::max(), false,
       std::numeric_limits<uint32_t>::max()},
  };
  for (const auto& c : cases) {
    std::string out(100, guard);
    EXPECT_EQ(Vorelin_AESEncrypt(c.password, c.plain, c.plainLen, c.nullOut ? nullptr : out.data(), c.size),
              -1)
        << c.name;
    EXPECT_EQ(out, std::string(100, guard)) << c.name;
  }
  std::string out(40, guard);
  EXPECT_EQ(Vorelin_AESEncrypt(password, nullptr, 0, out.data(), 32), 32) << "null plain of length 0";
}

TEST(AESEncryptTest, InPlaceEncryptionGivesTheSameText) {
  const std::string payload = "encrypted where it stands";
  const std::string expected = Encrypt(password, ToBytes(payload));
  // The 25-byte payload pads to 32 bytes and so to 64 characters plus the zero byte. The buffer
  // must be sized for the text, which grows over the payload it is made from.
  std::string buffer(65, '\0');
  std::memcpy(buffer.data(), payload.data(), payload.size());
  ASSERT_EQ(Vorelin_AESEncrypt(password, buffer.data(), static_cast<int32_t>(payload.size()), buffer.data(),
                               64),
            64);
  EXPECT_EQ(buffer.substr(0, 64), expected);
}

TEST(AESDecryptTest, RoundTripsBinaryPayloadsInPlace) {
  auto rng = SeededRng();
  // Short texts are decrypted whole on the stack; long ones (past 4 KiB of
  // ciphertext) in chunks, whose edges these lengths straddle.
  for (std::size_t length : {0, 1, 15, 16, 17, 1000, 4079, 4080, 4095, 4096, 8191, 8192, 20000}) {
    Bytes plain = RandomBytes(rng, length);
    if (length > 2) plain[1] = 0;  // zero bytes are payload like any other
    const std::string hex = Encrypt(password, plain);
    std::string buffer = hex;
    // The plaintext replaces the front of the hex text and no zero byte is put after it, so its
    // end is known only from the returned length.
    const int32_t n = Vorelin_AESDecrypt(password, 0, 0, buffer.data(), 0);
    ASSERT_EQ(n, static_cast<int32_t>(length));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), plain);
    // After the plaintext: its padding bytes, then the rest of the hex text.
    const std::size_t cipherLength = hex.size() / 2;
    // The pad byte equals the number of padding bytes: a length of 17 has 32 bytes of ciphertext
    // and 15 bytes of 0x0f, and a length of 16 has a whole block of 0x10.
    const auto pad = static_cast<char>(cipherLength - length);
    EXPECT_EQ(buffer.substr(length, cipherLength - length), std::string(cipherLength - length, pad));
    EXPECT_EQ(buffer.substr(cipherLength), hex.substr(cipherLength));
    EXPECT_EQ(buffer.c_str()[buffer.size()], '\0');
  }
}

TEST(AESDecryptTest, UppercaseHexAndReservedArgumentsChangeNothing) {
  const Bytes plain = ToBytes("uppercase and lowercase hex decrypt alike");
  std::string upper = Encrypt(password, plain);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  const int32_t n = Vorelin_AESDecrypt(password, std::numeric_limits<int32_t>::min(), -1, upper.data(),
                                       std::numeric_limits<int32_t>::max());
  ASSERT_EQ(n, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(Bytes(upper.begin(), upper.begin() + n), plain);
}

TEST(AESDecryptTest, EveryFailureLeavesTheTextUntouched) {
  const std::string good = Encrypt(password, ToBytes("some payload"));
  std::string badPad =
      ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password), oracle::ExpectedIv(password),
                                         Bytes(16, 0x20), false));  // last byte 0x20 > 16
  struct Case {
    const char* name;
    const char* password;
    std::string text;
  } const cases[] = {
      {"empty text", password, ""},
      {"partial block", password, std::string(30, 'a')},
      {"odd length past a block", password, good + "0"},
      {"pad byte above 16", password, badPad},
      {"wrong password", "another password", good},
      {"garbage hex", password, std::string(64, 'z')},
      {"long text, wrong password", "another password", Encrypt(password, Bytes(10000, 0x41))},
      {"long text, pad byte above 16", password,
       ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password), oracle::ExpectedIv(password),
                                          Bytes(8208, 0x20), false))},
  };
  for (const auto& c : cases) {
    std::string buffer = c.text;
    EXPECT_EQ(Vorelin_AESDecrypt(c.password, 0, 0, buffer.data(), 0), -1) << c.name;
    EXPECT_EQ(buffer, c.text) << c.name;
  }
  std::string buffer = good;
  EXPECT_EQ(Vorelin_AESDecrypt(nullptr, 0, 0, buffer.data(), 0), -1);
  EXPECT_EQ(buffer, good);
  EXPECT_EQ(Vorelin_AESDecrypt(password, 0, 0, nullptr, 0), -1);
}

TEST(AESDecryptTest, LastByteZeroIsKeptWhole) {
  Bytes plain(32, 0x33);
  plain.back() = 0;
  std::string hex = ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password),
                                                       oracle::ExpectedIv(password), plain, false));
  ASSERT_EQ(Vorelin_AESDecrypt(password, 0, 0, hex.data(), 0), 32);
  EXPECT_EQ(Bytes(hex.begin(), hex.begin() + 32), plain);
}

TEST(AESCipherTest, LongPasswordsUseTheWholeText) {
  const std::string longPassword(5000, 'p');
  const Bytes plain = ToBytes("long password payload");
  const std::string hex = Encrypt(longPassword.c_str(), plain);
  EXPECT_EQ(hex, ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(longPassword),
                                                    oracle::ExpectedIv(longPassword), plain)));
  EXPECT_NE(hex, Encrypt(std::string(4999, 'p').c_str(), plain));
}

}  // namespace
}  // namespace vorelin::test
