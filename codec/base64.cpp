// SPDX-License-Identifier: MIT
#include "codec/base64.h"

namespace vorelin {
namespace {

// Constant data in the module's image: nothing builds it at load or releases
// it at unload, so it stays readable while the process exits.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof alphabet == 64 + 1);

}  // namespace

void Base64EncodeTo(const std::uint8_t* bytes, std::size_t length, char* out) {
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
