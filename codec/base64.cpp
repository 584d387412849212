// SPDX-License-Identifier: MIT
#include "codec/base64.h"

namespace vorelin {
namespace {

// The character for a 6-bit value, computed rather than looked up: the value
// can come from secret bytes (a communication key is a digest), and a table
// read at an index made from them would show the bits through the cache. Each
// term adds the step to the next run of the alphabet when value lies past a
// run's end: (limit - value) >> 8 has all its low bits set exactly then.
char Base64Char(unsigned value) {
  value &= 63;
  unsigned c = value + 'A';
  c += ((25 - value) >> 8) & 6;   // from 26: 'a' onwards
  c -= ((51 - value) >> 8) & 75;  // from 52: '0' onwards
  c -= ((61 - value) >> 8) & 15;  // 62: '+'
  c += ((62 - value) >> 8) & 3;   // 63: '/'
  return static_cast<char>(c);
}

}  // namespace

void Base64EncodeTo(const std::uint8_t* bytes, std::size_t length, char* out) {
  auto put = [&](unsigned value) { *out++ = Base64Char(value); };
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned group = unsigned{bytes[i]} << 16 | unsigned{bytes[i + 1]} << 8 | bytes[i + 2];
    put(group >> 18);
    put(group >> 12);
    put(group >> 6);
    put(group);
  }
  const std::size_t left = length - i;
  if (left == 0) return;
  // Complete the group with zero bytes; one '=' for each byte missing.
  const unsigned group = unsigned{bytes[i]} << 16 | (left == 2 ? unsigned{bytes[i + 1]} << 8 : 0u);
  put(group >> 18);
  put(group >> 12);
  if (left == 2) {
    put(group >> 6);
  } else {
    *out++ = '=';
  }
  *out++ = '=';
}

}  // namespace vorelin
