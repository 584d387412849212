// SPDX-License-Identifier: MIT
// Long texts: the codec works on 16 bytes at a time where it can, and must
// give exactly what it gives piece by piece, whatever stands where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec/bytes.h"
#include "codec/hex.h"
#include "support/oracle.h"

namespace vorelin::test {
namespace {

// Test-side decoding: strtol on each piece of two (the odd last piece alone).
Bytes PieceByPiece(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string piece = text.substr(i, 2);
    bytes.push_back(static_cast<std::uint8_t>(std::strtol(piece.c_str(), nullptr, 16) & 0xff));
  }
  return bytes;
}

std::string RandomHexText(std::mt19937& rng, std::size_t length) {
  static constexpr char digits[] = "0123456789abcdefABCDEF";
  std::string text(length, '0');
  for (char& c : text) c = digits[rng() % 22];
  return text;
}

void ExpectDecodesAsPieces(const std::string& text, const std::string& what) {
  const Bytes expected = PieceByPiece(text);
  EXPECT_EQ(ToHex(HexDecode(text)), ToHex(expected)) << what;
  std::string inPlace = text;
  HexDecodeTo(inPlace, reinterpret_cast<std::uint8_t*>(inPlace.data()));
  EXPECT_EQ(ToHex(Bytes(inPlace.begin(), inPlace.begin() + static_cast<std::ptrdiff_t>(expected.size()))),
            ToHex(expected))
      << what << " (in place)";
}

// Every non-zero byte value at the first, a middle and the last place of a
// 32-character block, and at the seams around it.
TEST(HexDecodeWideTest, EveryByteValueAtBlockEdges) {
  auto rng = SeededRng();
  const std::string base = RandomHexText(rng, 97);
  for (std::size_t position : {0, 1, 17, 30, 31, 32, 33, 63, 64, 96}) {
    for (int value = 1; value < 256; ++value) {
      std::string text = base;
      text[position] = static_cast<char>(value);
      ExpectDecodesAsPieces(text, "byte " + std::to_string(value) + " at " + std::to_string(position));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Random long texts with a few characters near the digit ranges sprinkled in.
TEST(HexDecodeWideTest, RandomTextsWithNonDigits) {
  auto rng = SeededRng(11);
  static constexpr char strays[] = "/:@G`g -+x\t\x7f\x80\xff";
  for (int trial = 0; trial < 400; ++trial) {
    std::string text = RandomHexText(rng, rng() % 300);
    const int strayCount = static_cast<int>(rng() % 4);
    for (int k = 0; k < strayCount && !text.empty(); ++k) {
      text[rng() % text.size()] = strays[rng() % (sizeof(strays) - 1)];
    }
    ExpectDecodesAsPieces(text, "trial " + std::to_string(trial));
    if (::testing::Test::HasFailure()) return;
  }
}

// Encoding, including into the same buffer with the bytes in its upper half,
// as the encryption export does.
TEST(HexEncodeWideTest, LongInputsAndTheUpperHalfInPlace) {
  auto rng = SeededRng(5);
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 1000}) {
    const Bytes bytes = RandomBytes(rng, length);
    const std::string expected = ToHex(bytes);
    EXPECT_EQ(HexEncode(bytes.data(), bytes.size()), expected) << length << " bytes";
    std::string buffer(2 * length, '\0');
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    HexEncodeTo(reinterpret_cast<const std::uint8_t*>(buffer.data()) + length, length, buffer.data());
    EXPECT_EQ(buffer, expected) << length << " bytes in place";
  }
}

}  // namespace
}  // namespace vorelin::test
