// SPDX-License-Identifier: MIT
#include "codec/hex.h"

#include <array>

namespace vorelin {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Value of a hex digit in either case, or -1.
constexpr std::array<std::int8_t, 256> MakeDigitValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return values;
}
constexpr std::array<std::int8_t, 256> digitValues = MakeDigitValues();

// The "C" locale's white space for strtol.
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(unsigned char c) { return digitValues[c]; }

// strtol(piece, nullptr, 16) & 0xff for a piece of one or two characters.
// With at most two characters there is no room for an overflow, and a prefix
// "0x" is taken only when a digit follows it, which two characters never hold,
// so "0x" alone converts its leading "0".
std::uint8_t DecodePiece(unsigned char first, unsigned char second, bool hasSecond) {
  const int high = DigitValue(first);
  if (high >= 0) {
    const int low = hasSecond ? DigitValue(second) : -1;
    return static_cast<std::uint8_t>(low >= 0 ? high * 16 + low : high);
  }
  if (!hasSecond) return 0;
  const int low = DigitValue(second);
  if (low < 0) return 0;
  // Only a space or a sign may stand before the one digit.
  if (first == '-') return static_cast<std::uint8_t>(-low);
  if (first == '+' || IsSpace(first)) return static_cast<std::uint8_t>(low);
  return 0;
}

}  // namespace

void HexEncodeTo(const std::uint8_t* bytes, std::size_t length, char* out) {
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = hexDigits[bytes[i] >> 4];
    out[2 * i + 1] = hexDigits[bytes[i] & 15];
  }
}

std::string HexEncode(const std::uint8_t* bytes, std::size_t length) {
  std::string text(2 * length, '\0');
  HexEncodeTo(bytes, length, text.data());
  return text;
}

void HexDecodeTo(std::string_view text, std::uint8_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t pairs = text.size() / 2;
  // Writing byte i reads characters 2i and 2i+1 first, so out may alias text.
  for (std::size_t i = 0; i < pairs; ++i) {
    const int high = DigitValue(in[2 * i]);
    const int low = DigitValue(in[2 * i + 1]);
    out[i] = (high | low) >= 0 ? static_cast<std::uint8_t>(high * 16 + low)
                               : DecodePiece(in[2 * i], in[2 * i + 1], true);
  }
  if (text.size() % 2 != 0) out[pairs] = DecodePiece(in[2 * pairs], 0, false);
}

Bytes HexDecode(std::string_view text) {
  Bytes bytes(HexDecodedSize(text.size()));
  HexDecodeTo(text, bytes.data());
  return bytes;
}

}  // namespace vorelin
