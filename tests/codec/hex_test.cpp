// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "codec/bytes.h"
#include "codec/hex.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

// What the decoder must give for one piece: strtol with base 16, low 8 bits.
std::uint8_t StrtolPiece(const std::string& piece) {
  // strtol accepts a sign, so "-1" reads as -1 and its low eight bits are 0xff.
  return static_cast<std::uint8_t>(std::strtol(piece.c_str(), nullptr, 16) & 0xff);
}

Bytes Decode(std::string_view text) {
  Bytes bytes(HexDecodedSize(text.size()));
  HexDecodeTo(text, bytes.data());
  return bytes;
}

std::string Decoded(std::string_view text) { return ToHex(Decode(text)); }

std::string Encode(const std::uint8_t* bytes, std::size_t length) {
  std::string text(2 * length, '\0');
  HexEncodeTo(bytes, length, text.data());
  return text;
}

TEST(HexEncodeTest, LowercaseHighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0xab, 0xff, 0x10, 0x09};
  EXPECT_EQ(Encode(bytes, 5), "00abff1009");
  EXPECT_EQ(Encode(bytes, 0), "");
}

TEST(HexDecodeTest, Table) {
  // clang-format off
  struct Case {
    // Pieces are taken two at a time from the front, and an odd last character stands alone: "abc"
    // is "ab" and "c", giving ab 0c. Within a piece reading stops at the first non-digit, so "3g"
    // is 03 and "g3" is 00.
    std::string_view text;
    std::string bytes;  // as hex
  } const cases[] = {
      {"", ""},           {"00abff", "00abff"}, {"00ABFF", "00abff"}, {"7", "07"},
      {"zz", "00"},       {"abc", "ab0c"},      {"3g", "03"},         {"g3", "00"},
      {"-1", "ff"},       {" f", "0f"},         {"+f", "0f"},         {"\tA", "0a"},
      {"0x", "00"},       {"x1", "00"},         {"--", "00"},         {"- ", "00"},
      {"-", "00"},        {" ", "00"},          {"\xff" "1", "00"},   {"1-", "01"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(c.text), c.bytes) << "text \"" << c.text << "\"";
  }
}

// Every piece of two non-zero bytes and every lone last character, against
// the C library itself.
TEST(HexDecodeTest, EveryPieceMatchesStrtol) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  for (int first = 1; first < 256; ++first) {
    const std::string lone(1, static_cast<char>(first));
    ASSERT_EQ(Decode(lone).at(0), StrtolPiece(lone)) << "lone byte " << first;
    for (int second = 1; second < 256; ++second) {
      const std::string piece{static_cast<char>(first), static_cast<char>(second)};
      const Bytes decoded = Decode(piece);
      ASSERT_EQ(decoded.size(), 1u);
      ASSERT_EQ(decoded[0], StrtolPiece(piece)) << "bytes " << first << ", " << second;
    }
  }
}

TEST(HexDecodeTest, RoundTripsAndDecodesInPlace) {
  auto rng = SeededRng();
  for (std::size_t length : {0, 1, 2, 15, 16, 17, 1000}) {
    const Bytes bytes = RandomBytes(rng, length);
    const std::string hex = Encode(bytes.data(), bytes.size());
    EXPECT_EQ(ToHex(Decode(hex)), ToHex(bytes));

    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string inPlace = upper;
    HexDecodeTo(inPlace, reinterpret_cast<std::uint8_t*>(inPlace.data()));
    EXPECT_EQ(ToHex(Bytes(inPlace.begin(), inPlace.begin() + static_cast<std::ptrdiff_t>(length))),
              ToHex(bytes));
  }
}

}  // namespace
}  // namespace vorelin::test
