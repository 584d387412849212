// SPDX-License-Identifier: MIT
// Streaming SHA-256 (FIPS 180-4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelin {

using Sha256State = std::array<std::uint32_t, 8>;

struct Sha256Context {
  static constexpr std::size_t blockSize = 64;
  static constexpr std::size_t digestSize = 32;

  std::array<std::uint32_t, 2> byteCount{};  // message length in bytes, low word first
  Sha256State state{};                       // H0 to H7
  std::array<std::uint8_t, blockSize> buffer{};

  void Init();
  void Update(const void* bytes, std::size_t length);
  // Writes the digest and re-initialises the context for a new message.
  void Final(std::uint8_t* digest);
};

std::array<std::uint8_t, Sha256Context::digestSize> Sha256Digest(const void* bytes, std::size_t length);
inline std::array<std::uint8_t, Sha256Context::digestSize> Sha256Digest(std::string_view text) {
  return Sha256Digest(text.data(), text.size());
}

// Compresses `blocks` consecutive 64-byte blocks into state.
void Sha256Compress(Sha256State& state, const std::uint8_t* blocks, std::size_t count);
// The portable compression, whatever the processor offers.
void Sha256CompressPortable(Sha256State& state, const std::uint8_t* blocks, std::size_t count);

}  // namespace vorelin
