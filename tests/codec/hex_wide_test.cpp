// SPDX-License-Identifier: MIT
// Long texts on every path of the codec: the wide paths work on blocks of
// plain digits and must give exactly what the table path gives piece by
// piece, whatever stands where. Each path is called by name, so every one
// the processor has is tested whichever the library would choose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "codec/bytes.h"
#include "codec/hex.h"
#include "codec/hex_x86.h"
#include "support/test_bytes.h"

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

const char* PathName(HexPath path) {
  switch (path) {
    case HexPath::table:
      return "table";
    case HexPath::ssse3:
      return "ssse3";
    case HexPath::avx2:
      return "avx2";
  }
  return "?";
}

class HexPathTest : public ::testing::TestWithParam<HexPath> {
 protected:
  void SetUp() override {
    if (!HexPathAvailable(GetParam()))
      GTEST_SKIP() << "this processor cannot run the " << PathName(GetParam()) << " path";
  }

  // Decodes into a buffer of its own and over the text itself, at an offset
  // that moves the text off any alignment.
  void ExpectDecodesAsPieces(const std::string& text, const Bytes& expected, const std::string& what) {
    Bytes out(expected.size() + 1, 0xa5);
    HexDecodeToOn(GetParam(), text, out.data());
    EXPECT_EQ(out.back(), 0xa5) << what << ": wrote past the end";
    out.pop_back();
    EXPECT_EQ(ToHex(out), ToHex(expected)) << what;

    for (std::size_t offset : {0, 1}) {
      std::string buffer = std::string(offset, '#') + text;
      auto* start = reinterpret_cast<std::uint8_t*>(buffer.data() + offset);
      HexDecodeToOn(GetParam(), std::string_view(buffer).substr(offset), start);
      EXPECT_EQ(ToHex(Bytes(start, start + expected.size())), ToHex(expected))
          << what << " (in place, offset " << offset << ")";
      EXPECT_EQ(buffer.substr(offset + expected.size()), text.substr(expected.size()))
          << what << " (in place): the rest of the text changed";
    }
  }
};

// Every non-zero byte value at the first, a middle and the last place of a
// 32-character block, at the seams of the AVX2 path's 128-character steps,
// and in the short end the table code finishes.
TEST_P(HexPathTest, EveryByteValueAtBlockEdges) {
  auto rng = SeededRng();
  const std::string base = RandomHexText(rng, 293);
  for (std::size_t position :
       {0, 1, 17, 31, 32, 33, 63, 64, 95, 127, 128, 129, 191, 255, 256, 257, 290, 292}) {
    for (int value = 1; value < 256; ++value) {
      std::string text = base;
      text[position] = static_cast<char>(value);
      ExpectDecodesAsPieces(text, PieceByPiece(text),
                            "byte " + std::to_string(value) + " at " + std::to_string(position));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Random long texts with a few characters near the digit ranges sprinkled
// in, and clean ones of every length around the block sizes.
TEST_P(HexPathTest, RandomTextsWithNonDigits) {
  auto rng = SeededRng(11);
  static constexpr char strays[] = "/:@G`g -+x\t\x7f\x80\xff\x10\xb0\xc1";
  for (int trial = 0; trial < 600; ++trial) {
    std::string text = RandomHexText(rng, trial < 300 ? static_cast<std::size_t>(trial) : rng() % 1200);
    const int strayCount = trial < 300 ? 0 : static_cast<int>(rng() % 5);
    for (int k = 0; k < strayCount && !text.empty(); ++k) {
      text[rng() % text.size()] = strays[rng() % (sizeof(strays) - 1)];
    }
    ExpectDecodesAsPieces(text, PieceByPiece(text), "trial " + std::to_string(trial));
    if (::testing::Test::HasFailure()) return;
  }
}

// Encoding, into a buffer of its own and into the same buffer with the bytes
// in its upper half, as the encryption export does, for every length around
// the block sizes.
TEST_P(HexPathTest, EncodesEveryLengthAndTheUpperHalfInPlace) {
  auto rng = SeededRng(5);
  for (std::size_t length = 0; length <= 200; length += length < 100 ? 1 : 33) {
    const Bytes bytes = RandomBytes(rng, length);
    const std::string expected = ToHex(bytes);
    std::string out(2 * length + 1, '#');
    HexEncodeToOn(GetParam(), bytes.data(), length, out.data());
    EXPECT_EQ(out, expected + '#') << length << " bytes";

    std::string buffer(2 * length, '\0');
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    HexEncodeToOn(GetParam(), reinterpret_cast<const std::uint8_t*>(buffer.data()) + length, length,
                  buffer.data());
    EXPECT_EQ(buffer, expected) << length << " bytes in place";
  }
}

// A long round trip, the way the cipher exports use the codec.
TEST_P(HexPathTest, RoundTripsAMebibyte) {
  auto rng = SeededRng(3);
  const Bytes bytes = RandomBytes(rng, (1u << 20) + 5);
  std::string text(2 * bytes.size(), '\0');
  HexEncodeToOn(GetParam(), bytes.data(), bytes.size(), text.data());
  EXPECT_EQ(text, ToHex(bytes));
  HexDecodeToOn(GetParam(), text, reinterpret_cast<std::uint8_t*>(text.data()));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(text.data())));
}

INSTANTIATE_TEST_SUITE_P(Paths, HexPathTest, ::testing::Values(HexPath::table, HexPath::ssse3, HexPath::avx2),
                         [](const auto& param) { return std::string(PathName(param.param)); });

#if defined(__x86_64__) || defined(__i386__)
// The wide loops take every block of plain digits of either case themselves
// and stop exactly at the first block holding anything else: a loop that
// left good blocks to the table code would still be right, only slow.
TEST(HexWideLoopsTest, TakeEveryBlockOfDigitsAndStopAtTheFirstOther) {
  struct Loops {
    HexPath path;
    std::size_t (*decode)(const unsigned char*, std::size_t, std::uint8_t*);
    std::size_t (*encode)(const std::uint8_t*, std::size_t, char*);
  } const loops[] = {{HexPath::ssse3, HexDecodeDigitsSsse3, HexEncodeBlocksSsse3},
                     {HexPath::avx2, HexDecodeDigitsAvx2, HexEncodeBlocksAvx2}};
  auto rng = SeededRng(13);
  constexpr std::size_t blocks = 21;
  const std::string text = RandomHexText(rng, 32 * blocks + 31);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  Bytes out(text.size() / 2);
  for (const auto& loop : loops) {
    if (!HexPathAvailable(loop.path)) continue;
    SCOPED_TRACE(PathName(loop.path));
    EXPECT_EQ(loop.decode(in, text.size() / 2, out.data()), 16 * blocks);
    for (std::size_t position : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{100},
                                 std::size_t{127}, std::size_t{128}, std::size_t{200}, 32 * blocks - 1}) {
      std::string stray = text;
      stray[position] = 'g';
      EXPECT_EQ(loop.decode(reinterpret_cast<const unsigned char*>(stray.data()), stray.size() / 2,
                            out.data()),
                16 * (position / 32))
          << "stray at " << position;
    }
    std::string digits(2 * out.size(), '\0');
    for (std::size_t length : {0, 15, 16, 47, 48, 64, 100}) {
      EXPECT_EQ(loop.encode(out.data(), length, digits.data()), length / 16 * 16) << length << " bytes";
    }
  }
}
#endif

// What the processor this process runs on offers the wide paths, asked of
// the processor itself: SSSE3 and AVX2 from cpuid, AVX2 only where the
// operating system saves the AVX registers (XCR0). Not /proc/cpuinfo, which
// under a user-mode emulator describes the build machine. Other processors
// have no wide path.
struct WideFeatures {
  bool ssse3 = false;
  bool avx2 = false;
};

WideFeatures ProcessorWideFeatures() {
  WideFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.ssse3 = (ecx & (1u << 9)) != 0;
  const bool osSavesAvx = (ecx & (1u << 27)) != 0 && (ecx & (1u << 28)) != 0;
  if (osSavesAvx) {
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 0x6u) == 0x6u && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
      features.avx2 = (ebx & (1u << 5)) != 0;
    }
  }
#endif
  return features;
}

// The path the library takes is the widest the processor has, and a path
// it lacks runs as the table path.
TEST(HexDispatchTest, WidestPathAgreesWithTheProcessor) {
  EXPECT_TRUE(HexPathAvailable(HexPath::table));
  EXPECT_EQ(HexPathAvailable(HexWidestPath()), true);
  const WideFeatures has = ProcessorWideFeatures();
  const HexPath expected = has.avx2 && has.ssse3 ? HexPath::avx2
                           : has.ssse3           ? HexPath::ssse3
                                                 : HexPath::table;
  EXPECT_EQ(PathName(HexWidestPath()), std::string(PathName(expected)));
  EXPECT_EQ(HexPathAvailable(HexPath::ssse3), has.ssse3);
  EXPECT_EQ(HexPathAvailable(HexPath::avx2), has.avx2 && has.ssse3);
}

// The public functions give what the table path gives on a text with a
// non-digit in a long run of digits.
TEST(HexDispatchTest, PublicFunctionsMatchTheTablePath) {
  auto rng = SeededRng(9);
  std::string text = RandomHexText(rng, 999);
  text[500] = 'x';
  Bytes table(HexDecodedSize(text.size())), chosen(table.size());
  HexDecodeToOn(HexPath::table, text, table.data());
  HexDecodeTo(text, chosen.data());
  EXPECT_EQ(ToHex(chosen), ToHex(table));
  std::string encodedTable(2 * table.size(), '\0');
  HexEncodeToOn(HexPath::table, table.data(), table.size(), encodedTable.data());
  std::string encodedChosen(encodedTable.size(), '\0');
  HexEncodeTo(table.data(), table.size(), encodedChosen.data());
  EXPECT_EQ(encodedChosen, encodedTable);
}

}  // namespace
}  // namespace vorelin::test
