// SPDX-License-Identifier: MIT
// HMAC from midstates computed at compile time: the signing key's, fixed when
// the library is built, and those of other keys up to one block.
#include <gtest/gtest.h>

#include <array>

#include "codec/bytes.h"
#include "device/signature.h"
#include "digest/hmac_sha256.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"
#include "vorelin/deployment_constants.h"

namespace vorelin::test {
namespace {

Bytes MacFrom(const HmacSha256Midstates& midstates, const Bytes& message) {
  HmacSha256 hmac;
  hmac.PrepareFromMidstates(midstates);
  hmac.Update(message.data(), message.size() / 3);
  hmac.Update(message.data() + message.size() / 3, message.size() - message.size() / 3);
  Bytes mac(HmacSha256::macSize);
  hmac.Finish(mac.data());
  return mac;
}

TEST(HmacMidstatesTest, SigningKeyMidstatesEqualPrepareAtRunTime) {
  HmacSha256 prepared;
  prepared.Prepare(signingKey.data(), signingKey.size());
  EXPECT_EQ(SigningKeyMidstates().inner, prepared.innerMidstate);
  EXPECT_EQ(SigningKeyMidstates().outer, prepared.outerMidstate);
  auto rng = SeededRng();
  for (std::size_t length : {0, 1, 55, 56, 64, 300}) {
    const Bytes message = RandomBytes(rng, length);
    EXPECT_EQ(ToHex(MacFrom(SigningKeyMidstates(), message)),
              ToHex(oracle::OpenSslHmacSha256(oracle::SigningKey(), message)))
        << length << "-byte message";
  }
}

// Evaluated by the compiler: the published HMAC of "key" and the fox.
TEST(HmacMidstatesTest, CompileTimeMidstatesGiveThePublishedMac) {
  static constexpr std::array<std::uint8_t, 3> key{'k', 'e', 'y'};
  static constexpr HmacSha256Midstates midstates = HmacSha256MidstatesOf(key);
  EXPECT_EQ(ToHex(MacFrom(midstates, ToBytes("The quick brown fox jumps over the lazy dog"))),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

// Key lengths from none to a whole block, against Prepare and OpenSSL.
template <std::size_t length>
void CheckKeyLength(std::mt19937& rng) {
  std::array<std::uint8_t, length> key{};
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  const HmacSha256Midstates midstates = HmacSha256MidstatesOf(key);
  HmacSha256 prepared;
  prepared.Prepare(key.data(), key.size());
  EXPECT_EQ(midstates.inner, prepared.innerMidstate) << length << "-byte key";
  EXPECT_EQ(midstates.outer, prepared.outerMidstate) << length << "-byte key";
  const Bytes message = RandomBytes(rng, 100);
  EXPECT_EQ(ToHex(MacFrom(midstates, message)),
            ToHex(oracle::OpenSslHmacSha256(Bytes(key.begin(), key.end()), message)))
      << length << "-byte key";
}

TEST(HmacMidstatesTest, KeysUpToOneBlockMatchPrepareAndOpenSsl) {
  auto rng = SeededRng(3);
  CheckKeyLength<0>(rng);
  CheckKeyLength<1>(rng);
  CheckKeyLength<15>(rng);
  CheckKeyLength<32>(rng);
  CheckKeyLength<63>(rng);
  CheckKeyLength<64>(rng);
}

}  // namespace
}  // namespace vorelin::test
