// SPDX-License-Identifier: MIT
#include "codec/hex.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Sixteen bytes to 32 digits. All 16 bytes are read before any digit is written.
inline void EncodeBlock16(const std::uint8_t* bytes, char* out) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
  const __m128i low = _mm_and_si128(x, nibble);
  // Digit of a nibble n: '0' + n, and 'a' - '0' - 10 more past 9.
  const auto digits = [](__m128i n) {
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letter);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(high, low)));
}

// Thirty-two characters to 16 bytes when every one is a hex digit; false,
// with nothing written, otherwise. All 32 are read before a byte is written.
inline bool DecodeBlock32(const unsigned char* in, std::uint8_t* out) {
  const auto values = [](__m128i c, __m128i& valid) {
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    // Signed compares: bytes from 0x80 up count as below '0' and are no digit.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    valid = _mm_or_si128(digit, letter);
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                        _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  };
  __m128i valid0, valid1;
  const __m128i v0 = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), valid0);
  const __m128i v1 = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), valid1);
  if (_mm_movemask_epi8(_mm_and_si128(valid0, valid1)) != 0xffff) return false;
  // Each 16-bit lane holds a pair: high nibble in its low byte, low nibble above.
  const __m128i lowByte = _mm_set1_epi16(0x00ff);
  const auto pairs = [&](__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, lowByte), 4), _mm_srli_epi16(v, 8));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs(v0), pairs(v1)));
  return true;
}
#endif

// Two digits per byte.
struct DigitPairs {
  char pairs[256][2];
};
constexpr DigitPairs MakeDigitPairs() {
  DigitPairs table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table.pairs[i][0] = hexDigits[i >> 4];
    table.pairs[i][1] = hexDigits[i & 15];
  }
  return table;
}
constexpr DigitPairs digitPairs = MakeDigitPairs();

}  // namespace

void HexEncodeTo(const std::uint8_t* bytes, std::size_t length, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= length; i += 16) EncodeBlock16(bytes + i, out + 2 * i);
#endif
  for (; i < length; ++i) {
    const char* pair = digitPairs.pairs[bytes[i]];
    out[2 * i] = pair[0];  // read before written: out may hold bytes further on
    out[2 * i + 1] = pair[1];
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
  // Writing byte i reads characters 2i and 2i+1 first, so out may alias text;
  // a block of 16 bytes reads all its 32 characters first.
  std::size_t i = 0;
  while (i < pairs) {
#if defined(__SSE2__)
    if (i + 16 <= pairs && DecodeBlock32(in + 2 * i, out + i)) {
      i += 16;
      continue;
    }
    // Characters that are no digit: this block goes piece by piece.
    const std::size_t end = i + 16 <= pairs ? i + 16 : pairs;
#else
    const std::size_t end = pairs;
#endif
    for (; i < end; ++i) {
      const int high = DigitValue(in[2 * i]);
      const int low = DigitValue(in[2 * i + 1]);
      out[i] = (high | low) >= 0 ? static_cast<std::uint8_t>(high * 16 + low)
                                 : DecodePiece(in[2 * i], in[2 * i + 1], true);
    }
  }
  if (text.size() % 2 != 0) out[pairs] = DecodePiece(in[2 * pairs], 0, false);
}

Bytes HexDecode(std::string_view text) {
  Bytes bytes(HexDecodedSize(text.size()));
  HexDecodeTo(text, bytes.data());
  return bytes;
}

}  // namespace vorelin
