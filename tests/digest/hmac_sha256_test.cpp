// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "codec/bytes.h"
#include "digest/hmac_sha256.h"
#include "oracle/oracle.h"
#include "support/published_vectors.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

// Checks HMAC-SHA-256 against the RFC 4231 cases and OpenSSL, and looks at the key block that
// Prepare leaves behind. Mac does the work for the first two: Prepare with the key, Update for
// each piece, then Finish. Its cuts are ascending offsets within the message, and without them the
// message goes in whole.
Bytes Mac(const Bytes& key, const Bytes& message, const std::vector<std::size_t>& cuts = {}) {
  HmacSha256 hmac;
  hmac.Prepare(key.data(), key.size());
  std::size_t pos = 0;
  for (std::size_t cut : cuts) {
    hmac.Update(message.data() + pos, cut - pos);
    pos = cut;
  }
  hmac.Update(message.data() + pos, message.size() - pos);
  Bytes mac(HmacSha256::macSize);
  hmac.Finish(mac.data());
  return mac;
}

TEST(HmacSha256Test, Rfc4231Cases) {
  const auto records = LoadVectors("hmac_sha256.vec");
  // The exact count keeps a partly loaded file from passing on fewer cases.
  ASSERT_EQ(records.size(), 7u);
  for (const auto& record : records) {
    SCOPED_TRACE("case " + record.Get("Case"));
    const std::string expected = record.Get("Out");  // case 5 gives only the first 16 bytes
    const std::string mac = ToHex(Mac(FromHex(record.Get("Key")), FromHex(record.Get("In"))));
    // Only as many hex digits as the record gives are compared: 32 for a 16-byte result, 64 for a
    // full one.
    EXPECT_EQ(mac.substr(0, expected.size()), expected);
  }
}

TEST(HmacSha256Test, MatchesOpenSslForRandomKeysAndSplitMessages) {
  auto rng = SeededRng();
  std::uniform_int_distribution<std::size_t> keyLength(0, 200);
  std::uniform_int_distribution<std::size_t> messageLength(0, 1000);
  for (int i = 0; i < 300; ++i) {
    const Bytes key = RandomBytes(rng, i < 201 ? static_cast<std::size_t>(i) : keyLength(rng));
    const Bytes message = RandomBytes(rng, messageLength(rng));
    std::uniform_int_distribution<std::size_t> cutAt(0, message.size());
    std::vector<std::size_t> cuts(std::uniform_int_distribution<int>(0, 5)(rng));
    for (auto& cut : cuts) cut = cutAt(rng);
    std::sort(cuts.begin(), cuts.end());
    EXPECT_EQ(ToHex(Mac(key, message, cuts)), ToHex(oracle::OpenSslHmacSha256(key, message)))
        << "key " << key.size() << " bytes, message " << message.size() << " bytes";
  }
}

TEST(HmacSha256Test, KeyBlockEndsAsKeyXorInnerPad) {
  const Bytes key = ToBytes("key");
  HmacSha256 hmac;
  hmac.Prepare(key.data(), key.size());
  for (std::size_t i = 0; i < hmac.keyBlock.size(); ++i) {
    // Past the key the block counts as zero, leaving plain 0x36; the first byte, 'k' or 0x6b,
    // becomes 0x5d.
    const std::uint8_t keyByte = i < key.size() ? key[i] : 0;
    EXPECT_EQ(hmac.keyBlock[i], keyByte ^ 0x36) << "byte " << i;
  }
}

}  // namespace
}  // namespace vorelin::test
