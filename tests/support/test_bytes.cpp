// SPDX-License-Identifier: MIT
#include "support/test_bytes.h"

#include <stdexcept>

#include "oracle/oracle.h"

namespace vorelin::test {

Bytes FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length in test data");
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) { return oracle::LowerHex(bytes); }

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(std::mt19937& rng, std::size_t length) {
  Bytes bytes(length);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

std::mt19937 SeededRng(std::uint32_t seed) { return std::mt19937(seed); }

}  // namespace vorelin::test
