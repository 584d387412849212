// SPDX-License-Identifier: MIT
// Lowercase hex encoding and the lenient decoder that never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelin {

// Writes 2 * length lowercase hex digits, high nibble first, to out. The
// bytes may also lie in the upper half of out (bytes == out + length).
void HexEncodeTo(const std::uint8_t* bytes, std::size_t length, char* out);

// Number of bytes HexDecodeTo writes for a text of textLength characters.
constexpr std::size_t HexDecodedSize(std::size_t textLength) { return (textLength + 1) / 2; }

// Decodes the text in pieces of two characters (one for an odd last piece).
// Each piece converts exactly as strtol with base 16 in the "C" locale would
// convert it on its own (white space, a sign, a "0x" prefix before a digit,
// stopping at the first non-digit) and gives the low 8 bits of that value.
// Writes HexDecodedSize(text.size()) bytes to out; out may alias text.data().
void HexDecodeTo(std::string_view text, std::uint8_t* out);

// The ways the codec can run. HexEncodeTo and HexDecodeTo take the widest one
// the processor has; all give the same results. The wide ones work on blocks
// of plain digits and leave every other piece to the table code.
enum class HexPath {
  table,  // one byte or one pair of characters at a time, any processor
  ssse3,  // 16 bytes at a time (x86)
  avx2,   // 32 bytes at a time (x86)
};

// Whether this processor can run path (asked once, then remembered).
bool HexPathAvailable(HexPath path);
// The widest available path: the one HexEncodeTo and HexDecodeTo take.
HexPath HexWidestPath();
// HexEncodeTo and HexDecodeTo on one path, with the same contracts, for
// holding the paths against each other. A path the processor lacks runs as
// the table path.
void HexEncodeToOn(HexPath path, const std::uint8_t* bytes, std::size_t length, char* out);
void HexDecodeToOn(HexPath path, std::string_view text, std::uint8_t* out);

}  // namespace vorelin
