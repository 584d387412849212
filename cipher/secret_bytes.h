// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "digest/wipe.h"

namespace vorelin {

// Fixed-size key material that is wiped when it goes out of scope.
template <std::size_t size>
struct SecretBytes {
  std::array<std::uint8_t, size> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { Wipe(bytes.data(), bytes.size()); }

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t length() { return size; }
};

// Allocates like std::allocator and wipes every block before giving it back,
// including the old block of a string or vector that grows.
template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  // Implicit, as the allocator requirements ask of the rebinding copy.
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // cppcheck-suppress noExplicitConstructor

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* block, std::size_t n) noexcept {
    Wipe(block, n * sizeof(T));
    std::allocator<T>().deallocate(block, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Working texts and byte buffers that hold secrets (a device record's nonce
// and decrypted payload): their heap blocks are wiped when released.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using SecretBuffer = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace vorelin
