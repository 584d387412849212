// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace vorelin
