// SPDX-License-Identifier: MIT
// PKCS#7 padding of AES blocks: the padded size and the branch-free check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/constant_time.h"

namespace vorelin {

inline constexpr std::size_t aesBlockSize = 16;

// Padded length of a plaintext: the next multiple of 16 strictly above length.
constexpr std::size_t PaddedSize(std::size_t length) { return (length / aesBlockSize + 1) * aesBlockSize; }

// The plaintext length of a decrypted ciphertext of cipherLength bytes (whole
// blocks, at least one), judged by its last block alone: a last byte of 0
// keeps every byte, 1 to 16 must be repeated that many times and is removed,
// anything else fails. -1 when it fails or the plaintext would be longer than
// maxLength. Branch-free: neither its time nor the memory it reads depends on
// the block's bytes.
inline std::ptrdiff_t UnpaddedLength(const std::uint8_t* lastBlock, std::size_t cipherLength,
                                     std::size_t maxLength = PTRDIFF_MAX) {
  const std::uint64_t pad = lastBlock[aesBlockSize - 1];
  std::uint64_t bad = ~LessMask(pad, aesBlockSize + 1);
  for (std::size_t i = 0; i < aesBlockSize; ++i) {
    // Byte i is padding when it lies among the last pad bytes: 15 - i < pad.
    // A pad of 0 makes no byte padding and keeps the whole length.
    const std::uint64_t isPad = LessMask(aesBlockSize - 1 - i, pad);
    bad |= isPad & ~LessMask(lastBlock[i] ^ pad, 1);
  }
  const std::uint64_t kept = cipherLength - (pad & ~bad);
  bad |= LessMask(maxLength, kept);
  // -1 (all ones) on failure, the kept length otherwise.
  return static_cast<std::ptrdiff_t>((kept & ~bad) | bad);
}

}  // namespace vorelin
