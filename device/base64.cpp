// SPDX-License-Identifier: MIT
#include "device/base64.h"

#include "api/module.h"

namespace vorelin {

// Splits each three bytes into four 6-bit digits, highest bits first. Every started group of three
// gives four characters, so out needs room for 24 when length is 16, and no terminating zero is
// written.
void Base64EncodeTo(const std::uint8_t* bytes, std::size_t length, char* out) {
  const std::string& alphabet = Base64Alphabet();
  auto put = [&](unsigned value) { *out++ = alphabet[value & 63]; };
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
  // One byte left over, 0xff, makes group 0xff0000: digits 63 and 48, then two '='.
  put(group >> 18);
  put(group >> 12);
  if (left == 2) {
    put(group >> 6);
  } else {
    *out++ = '=';
  }
  *out++ = '=';
}

std::string Base64Encode(const std::uint8_t* bytes, std::size_t length) {
  std::string text(Base64EncodedSize(length), '\0');
  Base64EncodeTo(bytes, length, text.data());
  return text;
}

}  // namespace vorelin
