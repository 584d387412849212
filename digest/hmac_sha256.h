// SPDX-License-Identifier: MIT
// HMAC-SHA256 (RFC 2104) with the inner and outer midstates saved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "digest/sha256.h"

namespace vorelin {

struct HmacSha256 {
  static constexpr std::size_t macSize = 32;

  std::array<std::uint8_t, Sha256Context::blockSize> keyBlock{};  // ends as key XOR 0x36
  Sha256State innerMidstate{};  // state after the key block XOR 0x36
  Sha256State outerMidstate{};  // state after the key block XOR 0x5c
  Sha256Context working{};      // starts at the inner midstate, 64 bytes counted

  HmacSha256() = default;
  HmacSha256(const HmacSha256&) = default;
  HmacSha256& operator=(const HmacSha256&) = default;
  ~HmacSha256();  // wipes the key material

  void Prepare(const void* key, std::size_t keyLength);
  void Update(const void* bytes, std::size_t length);
  void Finish(std::uint8_t* mac);
};

}  // namespace vorelin
