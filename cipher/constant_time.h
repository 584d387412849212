// SPDX-License-Identifier: MIT
// Masks for values computed from secret bytes: all ones or zero, made and
// used without branches, so that neither time nor the memory touched depends
// on the secret.
#pragma once

#include <cstdint>

namespace vorelin {

// The value itself, hidden from the optimiser: it can no longer tell that a
// mask has only two values and turn the mask's uses back into branches.
inline std::uint64_t HideValue(std::uint64_t value) {
#if defined(__GNUC__)
  __asm__("" : "+r"(value));
#endif
  return value;
}

// All ones when a < b, for a and b up to 2^63.
inline std::uint64_t LessMask(std::uint64_t a, std::uint64_t b) { return HideValue(0 - ((a - b) >> 63)); }

// All ones when the signed value is negative.
inline std::uint64_t NegativeMask(std::int64_t value) {
  return HideValue(0 - (static_cast<std::uint64_t>(value) >> 63));
}

// ifSet where mask is all ones, ifClear where it is zero.
inline std::uint64_t Select(std::uint64_t mask, std::uint64_t ifSet, std::uint64_t ifClear) {
  return (ifSet & mask) | (ifClear & ~mask);
}

}  // namespace vorelin
