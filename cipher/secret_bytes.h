// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>

namespace vorelin {

// Zeroes memory that held secrets, in a way the compiler may not leave out
// (the asm tells it the zeros are read). Several times faster than
// OPENSSL_cleanse on a few KiB, for scratch areas on hot paths.
inline void Wipe(void* bytes, std::size_t length) {
  std::memset(bytes, 0, length);
#if defined(__GNUC__)
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
#else
  OPENSSL_cleanse(bytes, length);
#endif
}

// Fixed-size key material that is wiped when it goes out of scope.
template <std::size_t size>
struct SecretBytes {
  std::array<std::uint8_t, size> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t length() { return size; }
};

}  // namespace vorelin
