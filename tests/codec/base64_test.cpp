// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) {
    std::string encoded(Base64EncodedSize(std::strlen(in)), '\0');
    Base64EncodeTo(reinterpret_cast<const std::uint8_t*>(in), std::strlen(in), encoded.data());
    EXPECT_EQ(encoded, out) << in;
  }
}

// Against OpenSSL: all 256 byte values in a row (every character of the
// alphabet), high bits, and each length up to 70 (every kind of last group).
// The writer fills exactly Base64EncodedSize characters.
TEST(Base64Test, MatchesOpenSslAndWritesExactlyTheEncodedSize) {
  auto rng = SeededRng();
  std::vector<Bytes> inputs;
  Bytes every(256);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(i);
  inputs.push_back(every);
  inputs.push_back(Bytes(48, 0xff));
  for (std::size_t length = 0; length <= 70; ++length) inputs.push_back(RandomBytes(rng, length));
  constexpr char guard = '\x5a';
  for (const auto& bytes : inputs) {
    const std::size_t size = Base64EncodedSize(bytes.size());
    std::string out(size + 8, guard);
    Base64EncodeTo(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(out.substr(0, size), oracle::OpenSslBase64(bytes)) << "length " << bytes.size();
    EXPECT_EQ(out.substr(size), std::string(8, guard)) << "written past the end, length " << bytes.size();
  }
}

}  // namespace
}  // namespace vorelin::test
