// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "cipher/key_iv.h"
#include "codec/bytes.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

std::string KeyHex(const KeyIv& k) { return ToHex(Bytes(k.key.bytes.begin(), k.key.bytes.end())); }
std::string IvHex(const KeyIv& k) { return ToHex(Bytes(k.iv.bytes.begin(), k.iv.bytes.end())); }

// SHA-256(password + keySalt) and MD5(password + ivSalt), by OpenSSL, for
// passwords up to the longest that fits a 512-byte joined text and well past it.
TEST(DeriveKeyIvTest, MatchesOpenSslDigestsOfPasswordAndSalt) {
  auto rng = SeededRng();
  for (std::size_t length : {0, 1, 16, 55, 64, 484, 485, 486, 502, 503, 5000}) {
    std::string password(length, 'x');
    for (char& c : password) c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
    const KeyIv derived = DeriveKeyIv(password);
    EXPECT_EQ(KeyHex(derived), ToHex(oracle::ExpectedKey(password))) << "length " << length;
    EXPECT_EQ(IvHex(derived), ToHex(oracle::ExpectedIv(password))) << "length " << length;
  }
}

TEST(DeriveKeyIvTest, PasswordEndsAtItsFirstZeroByte) {
  using namespace std::string_literals;
  const KeyIv plain = DeriveKeyIv("same");
  const KeyIv tail = DeriveKeyIv("same\0different"s);
  EXPECT_EQ(KeyHex(plain), KeyHex(tail));
  EXPECT_EQ(IvHex(plain), IvHex(tail));
  EXPECT_NE(KeyHex(plain), KeyHex(DeriveKeyIv("samf")));
}

}  // namespace
}  // namespace vorelin::test
