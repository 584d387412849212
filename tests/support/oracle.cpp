// SPDX-License-Identifier: MIT
#include "support/oracle.h"

#include <stdexcept>

#include "oracle/oracle.h"

namespace vorelin::test {

// Offers the shared oracle to tests as functions over ByteVector, with vectors turning into spans
// at each call. Cryptographic results come straight from the oracle, whose exceptions are not
// caught here. Only hex parsing, text conversion and random test data have logic of their own.
ByteVector FromHex(std::string_view hex) {
  // Checked first, so the loop below always finds two characters for each byte.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length in test data");
  ByteVector bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // A pair that does not start with a number makes stoul throw instead of yielding a zero byte.
    // "10ff" gives 16 and 255.
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const ByteVector& bytes) { return oracle::LowerHex(bytes); }

ByteVector ToBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

ByteVector OpenSslMd5(const ByteVector& message) { return oracle::OpenSslMd5(message); }
ByteVector OpenSslSha256(const ByteVector& message) { return oracle::OpenSslSha256(message); }

ByteVector OpenSslHmacSha256(const ByteVector& key, const ByteVector& message) {
  return oracle::OpenSslHmacSha256(key, message);
}

std::string OpenSslBase64(const ByteVector& bytes) { return oracle::OpenSslBase64(bytes); }

ByteVector OpenSslAesCbcEncrypt(const ByteVector& key, const ByteVector& iv, const ByteVector& plain, bool pad) {
  return oracle::OpenSslAesCbcEncrypt(key, iv, plain, pad);
}

ByteVector OpenSslAesCbcDecrypt(const ByteVector& key, const ByteVector& iv, const ByteVector& cipher, bool pad) {
  return oracle::OpenSslAesCbcDecrypt(key, iv, cipher, pad);
}

ByteVector ExpectedKey(std::string_view password) { return oracle::ExpectedKey(password); }
ByteVector ExpectedIv(std::string_view password) { return oracle::ExpectedIv(password); }
ByteVector SigningKey() { return oracle::SigningKey(); }

// Takes the generator by reference, so successive calls give different bytes, while the same seed
// and the same call order repeat them within one build.
ByteVector RandomBytes(std::mt19937& rng, std::size_t length) {
  ByteVector bytes(length);
  // int is used because 8-bit types are not valid for uniform_int_distribution; both bounds are
  // inclusive, so every byte value can occur.
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

std::mt19937 SeededRng(std::uint32_t seed) { return std::mt19937(seed); }

}  // namespace vorelin::test
