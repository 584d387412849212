// SPDX-License-Identifier: MIT
// Streaming MD5 (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelin {

struct Md5Context {
  static constexpr std::size_t blockSize = 64;
  static constexpr std::size_t digestSize = 16;

  std::array<std::uint8_t, blockSize> buffer{};  // the incomplete block
  std::array<std::uint32_t, 4> state{};          // A, B, C, D
  std::array<std::uint32_t, 2> bitCount{};       // message length in bits, low word first

  void Init();
  void Update(const void* bytes, std::size_t length);
  // Writes the digest and leaves the whole context zeroed.
  void Final(std::uint8_t* digest);
};

std::array<std::uint8_t, Md5Context::digestSize> Md5Digest(const void* bytes, std::size_t length);
inline std::array<std::uint8_t, Md5Context::digestSize> Md5Digest(std::string_view text) {
  return Md5Digest(text.data(), text.size());
}

}  // namespace vorelin
