// SPDX-License-Identifier: MIT
// Vorelin_MakeCommKey and Vorelin_MakeSignature through the C header.
#include <gtest/gtest.h>

#include <string>

#include "api/vorelin.h"
#include "codec/bytes.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

// Checks both credential calls against fixed values and OpenSSL digests. CommKey and Signature
// make the calls for most tests: they pass a guarded buffer 8 bytes larger than the declared size,
// check the returned length, the zero byte and the guards, and hand back only the text. The tests
// then compare these texts, and call the library directly just for a null output, where 0 is
// returned.
constexpr char guard = '\x5a';

std::string CommKey(const char* text) {
  // An MD5 digest is 16 bytes, and Base64 turns them into 24 characters ending in "==". With the
  // zero byte that makes 25.
  std::string out(VORELIN_COMM_KEY_SIZE + 8, guard);
  EXPECT_EQ(Vorelin_MakeCommKey(text, out.data()), 24);
  EXPECT_EQ(out[24], '\0');
  EXPECT_EQ(out.substr(25), std::string(8, guard)) << "written past 25 bytes";
  return out.substr(0, 24);
}

std::string Signature(const char* p1, const char* p2, const char* p3) {
  std::string out(VORELIN_SIGNATURE_SIZE + 8, guard);
  EXPECT_EQ(Vorelin_MakeSignature(p1, p2, p3, out.data()), 64);
  EXPECT_EQ(out[64], '\0');
  EXPECT_EQ(out.substr(65), std::string(8, guard)) << "written past 65 bytes";
  return out.substr(0, 64);
}

TEST(MakeCommKeyTest, Base64OfMd5) {
  EXPECT_EQ(CommKey(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(CommKey("abc"), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(CommKey(nullptr), "1B2M2Y8AsgTpgAmY7PhCfg==") << "a null text is the empty text";
  EXPECT_EQ(CommKey("ab\0cd"), CommKey("ab")) << "the text ends at its zero byte";
  auto rng = SeededRng();
  for (std::size_t length : {1, 55, 56, 64, 1000, 100000}) {
    Bytes text = RandomBytes(rng, length);
    for (auto& b : text) b = static_cast<std::uint8_t>(b % 255 + 1);
    text.push_back(0);
    const std::string key = CommKey(reinterpret_cast<const char*>(text.data()));
    text.pop_back();
    EXPECT_EQ(key, oracle::OpenSslBase64(oracle::OpenSslMd5(text))) << "length " << length;
    EXPECT_EQ(key.substr(22), "==");
  }
}

TEST(MakeCommKeyTest, NullKeyOutWritesNothing) { EXPECT_EQ(Vorelin_MakeCommKey("abc", nullptr), 0); }

TEST(MakeSignatureTest, HmacOfPart1Part3Part2UnderTheSigningKey) {
  const std::string large(1 << 20, 'L');
  struct Case {
    const char* p1;
    const char* p2;
    const char* p3;
  } const cases[] = {
      {"", "", ""},    {"GET", "/device/status", "1700000000"}, {"ab", "c", ""},
      {"", "bc", "a"}, {large.c_str(), "tail", "middle"},
  };
  for (const auto& c : cases) {
    const std::string message = std::string(c.p1) + c.p3 + c.p2;
    EXPECT_EQ(Signature(c.p1, c.p2, c.p3),
              ToHex(oracle::OpenSslHmacSha256(oracle::SigningKey(), ToBytes(message))))
        << "message of " << message.size() << " bytes";
  }
}

TEST(MakeSignatureTest, PartOrderAndBoundaries) {
  EXPECT_NE(Signature("a", "b", "c"), Signature("a", "c", "b")) << "swapping part2 and part3";
  EXPECT_EQ(Signature("a", "same", "same"), Signature("a", "same", "same"));
  EXPECT_EQ(Signature("ab", "", "c"), Signature("", "bc", "a")) << "both join to abc";
  EXPECT_EQ(Signature(nullptr, nullptr, nullptr), Signature("", "", "")) << "null parts are empty texts";
  const std::string sig = Signature("x", "y", "z");
  EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Vorelin_MakeSignature("a", "b", "c", nullptr), 0);
}

}  // namespace
}  // namespace vorelin::test
