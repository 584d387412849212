// SPDX-License-Identifier: MIT
// Lowercase hex encoding and the lenient decoder that never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace vorelin {

// Writes 2 * length lowercase hex digits, high nibble first, to out. The
// bytes may also lie in the upper half of out (bytes == out + length).
void HexEncodeTo(const std::uint8_t* bytes, std::size_t length, char* out);
std::string HexEncode(const std::uint8_t* bytes, std::size_t length);

// Number of bytes HexDecode gives for a text of textLength characters.
constexpr std::size_t HexDecodedSize(std::size_t textLength) { return (textLength + 1) / 2; }

// Decodes the text in pieces of two characters (one for an odd last piece).
// Each piece converts exactly as strtol with base 16 in the "C" locale would
// convert it on its own (white space, a sign, a "0x" prefix before a digit,
// stopping at the first non-digit) and gives the low 8 bits of that value.
// Writes HexDecodedSize(text.size()) bytes to out; out may alias text.data().
void HexDecodeTo(std::string_view text, std::uint8_t* out);
Bytes HexDecode(std::string_view text);

}  // namespace vorelin
