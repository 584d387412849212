// SPDX-License-Identifier: MIT
#include "codec/hex.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "codec/hex_x86.h"

namespace vorelin {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Value of a hex digit in either case, or -1.
constexpr std::array<std::int8_t, 256> MakeDigitValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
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

// The block loops of a wide path (nullptr for the table path): encoding
// returns the bytes it encoded from the start, decoding the bytes it decoded
// from the start before a block holding anything but digits.
using EncodeBlocks = std::size_t (*)(const std::uint8_t*, std::size_t, char*);
using DecodeDigits = std::size_t (*)(const unsigned char*, std::size_t, std::uint8_t*);

// The pieces the wide loops leave are done here, a block at a time.
constexpr std::size_t fallbackPairs = 16;

void EncodeWith(EncodeBlocks blocks, const std::uint8_t* bytes, std::size_t length, char* out) {
  std::size_t i = blocks != nullptr ? blocks(bytes, length, out) : 0;
  for (; i < length; ++i) {
    const char* pair = digitPairs.pairs[bytes[i]];
    out[2 * i] = pair[0];  // read before written: out may hold bytes further on
    out[2 * i + 1] = pair[1];
  }
}

void DecodeWith(DecodeDigits digits, std::string_view text, std::uint8_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t pairs = text.size() / 2;
  // Writing byte i reads characters 2i and 2i+1 first, so out may alias text;
  // the wide loops read a whole block before writing its bytes.
  std::size_t i = 0;
  while (i < pairs) {
    if (digits != nullptr) {
      i += digits(in + 2 * i, pairs - i, out + i);
      if (i == pairs) break;
    }
    // A block with characters that are no digit, or the short end: piece by piece.
    const std::size_t end = digits != nullptr ? std::min(i + fallbackPairs, pairs) : pairs;
    for (; i < end; ++i) {
      const int high = DigitValue(in[2 * i]);
      const int low = DigitValue(in[2 * i + 1]);
      out[i] = (high | low) >= 0 ? static_cast<std::uint8_t>(high * 16 + low)
                                 : DecodePiece(in[2 * i], in[2 * i + 1], true);
    }
  }
  if (text.size() % 2 != 0) out[pairs] = DecodePiece(in[2 * pairs], 0, false);
}

HexPath DetectWidestPath() {
#if defined(__x86_64__) || defined(__i386__)
  if (HexAvx2Available()) return HexPath::avx2;
  if (HexSsse3Available()) return HexPath::ssse3;
#endif
  return HexPath::table;
}

// A path the processor has, or the table path.
HexPath Usable(HexPath path) {
  const HexPath widest = HexWidestPath();
  return static_cast<int>(path) <= static_cast<int>(widest) ? path : HexPath::table;
}

EncodeBlocks EncoderOf(HexPath path) {
  switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case HexPath::avx2:
      return HexEncodeBlocksAvx2;
    case HexPath::ssse3:
      return HexEncodeBlocksSsse3;
#endif
    default:
      return nullptr;
  }
}

DecodeDigits DecoderOf(HexPath path) {
  switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case HexPath::avx2:
      return HexDecodeDigitsAvx2;
    case HexPath::ssse3:
      return HexDecodeDigitsSsse3;
#endif
    default:
      return nullptr;
  }
}

}  // namespace

HexPath HexWidestPath() {
  // 0 until the first call has asked, then the path plus one. Constant-
  // initialised, so the module gains no dynamic initialiser; a race on the
  // first calls is harmless, as every thread stores the same answer.
  constinit static std::atomic<int> known{0};
  int answer = known.load(std::memory_order_relaxed);
  if (answer == 0) {
    answer = static_cast<int>(DetectWidestPath()) + 1;
    known.store(answer, std::memory_order_relaxed);
  }
  return static_cast<HexPath>(answer - 1);
}

bool HexPathAvailable(HexPath path) {
  // Each wide path needs the narrower ones' instructions too.
  return static_cast<int>(path) <= static_cast<int>(HexWidestPath());
}

void HexEncodeToOn(HexPath path, const std::uint8_t* bytes, std::size_t length, char* out) {
  EncodeWith(EncoderOf(Usable(path)), bytes, length, out);
}

void HexDecodeToOn(HexPath path, std::string_view text, std::uint8_t* out) {
  DecodeWith(DecoderOf(Usable(path)), text, out);
}

void HexEncodeTo(const std::uint8_t* bytes, std::size_t length, char* out) {
  EncodeWith(EncoderOf(HexWidestPath()), bytes, length, out);
}

void HexDecodeTo(std::string_view text, std::uint8_t* out) {
  DecodeWith(DecoderOf(HexWidestPath()), text, out);
}

}  // namespace vorelin
