// SPDX-License-Identifier: MIT
// HMAC-SHA256 (RFC 2104) with the inner and outer midstates saved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "digest/sha256.h"

namespace vorelin {

// SHA-256 states after the key block XOR 0x36 (inner) and XOR 0x5c (outer):
// all an HMAC needs of its key.
struct HmacSha256Midstates {
  Sha256State inner{};
  Sha256State outer{};
};

// The midstates of a key of at most one block. Evaluated at compile time for
// a constant key, so the key's two blocks need no hashing at run time.
template <std::size_t keyLength>
constexpr HmacSha256Midstates HmacSha256MidstatesOf(const std::array<std::uint8_t, keyLength>& key) {
  static_assert(keyLength <= Sha256Context::blockSize, "longer keys are hashed first");
  HmacSha256Midstates midstates{sha256InitialState, sha256InitialState};
  std::uint8_t block[Sha256Context::blockSize]{};
  for (std::size_t i = 0; i < Sha256Context::blockSize; ++i) {
    block[i] = static_cast<std::uint8_t>((i < keyLength ? key[i] : 0) ^ 0x36);
  }
  Sha256CompressBlock(midstates.inner, block);
  for (auto& byte : block) byte ^= 0x36 ^ 0x5c;
  Sha256CompressBlock(midstates.outer, block);
  return midstates;
}

struct HmacSha256 {
  static constexpr std::size_t macSize = 32;

  std::array<std::uint8_t, Sha256Context::blockSize> keyBlock{};  // ends as key XOR 0x36
  Sha256State innerMidstate{};                                    // state after the key block XOR 0x36
  Sha256State outerMidstate{};                                    // state after the key block XOR 0x5c
  Sha256Context working{};  // starts at the inner midstate, 64 bytes counted

  HmacSha256() = default;
  HmacSha256(const HmacSha256&) = default;
  HmacSha256& operator=(const HmacSha256&) = default;
  ~HmacSha256();  // wipes the key material

  void Prepare(const void* key, std::size_t keyLength);
  // Starts as Prepare would for the key these midstates came from; keyBlock
  // is left zero, as the key itself is not known here.
  void PrepareFromMidstates(const HmacSha256Midstates& midstates);
  void Update(const void* bytes, std::size_t length);
  void Finish(std::uint8_t* mac);
};

}  // namespace vorelin
