// SPDX-License-Identifier: MIT
#include "codec/decimal.h"

#include <limits>

namespace vorelin {

// Skips white space, takes at most one sign, then accumulates digits in 64 bits, clamping at each
// step so that no run of digits can overflow.
std::int32_t DecimalToInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Magnitude, held just past the 32-bit range once it gets there.
  constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > cap) magnitude = cap;
  }
  // The cap, 2147483648, negates to exactly the minimum; only the positive side must drop by one.
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return static_cast<std::int32_t>(magnitude == cap ? cap - 1 : magnitude);
}

}  // namespace vorelin
