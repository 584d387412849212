// SPDX-License-Identifier: MIT
#include "support/openssl_oracle.h"

#include <stdexcept>

#include "oracle/oracle.h"

namespace vorelin::test {

// Wraps the shared oracle in functions over Bytes, so tests pass whole vectors and the conversion
// to spans happens at each call. The digest, cipher and key functions only forward, and errors
// thrown by the oracle pass through unchanged. Hex parsing, text conversion and random data are
// done here.
Bytes FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length in test data");
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // stoul throws when a pair does not start with a number, so such test data raises an error
    // here. "0aff" gives the bytes 0x0a and 0xff.
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) { return oracle::LowerHex(bytes); }

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes OpenSslMd5(const Bytes& message) { return oracle::OpenSslMd5(message); }
Bytes OpenSslSha256(const Bytes& message) { return oracle::OpenSslSha256(message); }

Bytes OpenSslHmacSha256(const Bytes& key, const Bytes& message) {
  return oracle::OpenSslHmacSha256(key, message);
}

std::string OpenSslBase64(const Bytes& bytes) { return oracle::OpenSslBase64(bytes); }

Bytes OpenSslAesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain, bool pad) {
  return oracle::OpenSslAesCbcEncrypt(key, iv, plain, pad);
}

Bytes OpenSslAesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher, bool pad) {
  return oracle::OpenSslAesCbcDecrypt(key, iv, cipher, pad);
}

Bytes ExpectedKey(std::string_view password) { return oracle::ExpectedKey(password); }
Bytes ExpectedIv(std::string_view password) { return oracle::ExpectedIv(password); }
Bytes SigningKey() { return oracle::SigningKey(); }

// Each call advances the caller's generator, so the bytes depend on the seed and on the order of
// earlier draws.
Bytes RandomBytes(std::mt19937& rng, std::size_t length) {
  Bytes bytes(length);
  // Draws int because the standard does not allow uniform_int_distribution over 8-bit types; the
  // range 0 to 255 makes the cast lossless.
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

std::mt19937 SeededRng(std::uint32_t seed) { return std::mt19937(seed); }

}  // namespace vorelin::test
