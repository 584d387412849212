// SPDX-License-Identifier: MIT
// The compression on the x86 SHA extensions against the portable one, and the
// processor check that chooses between them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "codec/bytes.h"
#include "digest/sha256.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

#if defined(__x86_64__) || defined(__i386__)

Sha256State RandomState(std::mt19937& rng) {
  Sha256State state;
  for (auto& word : state) word = static_cast<std::uint32_t>(rng());
  return state;
}

class Sha256ShaExtensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Sha256ShaExtensionsAvailable()) GTEST_SKIP() << "this processor has no SHA extensions";
  }
};

// Random states and runs of random blocks, at every alignment of the input.
TEST_F(Sha256ShaExtensionsTest, MatchesPortableOnRandomBlocks) {
  auto rng = SeededRng();
  for (std::size_t count : {0, 1, 2, 3, 5, 16, 67}) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const Bytes bytes = RandomBytes(rng, offset + 64 * count);
      const Sha256State start = RandomState(rng);
      Sha256State portable = start;
      Sha256State extensions = start;
      Sha256CompressPortable(portable, bytes.data() + offset, count);
      Sha256CompressShaExtensions(extensions, bytes.data() + offset, count);
      ASSERT_EQ(extensions, portable) << count << " blocks at offset " << offset;
    }
  }
}

// A published digest through the extensions alone: "abc", padded by hand.
TEST_F(Sha256ShaExtensionsTest, GivesThePublishedDigestOfAbc) {
  std::uint8_t block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;  // the length in bits
  Sha256State state = sha256InitialState;
  Sha256CompressShaExtensions(state, block, 1);
  const Sha256State expected{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                             0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
  EXPECT_EQ(state, expected);
}

// The processor check agrees with what the kernel reports, where it reports.
TEST(Sha256DispatchTest, ProcessorCheckAgreesWithTheKernel) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags here";
  std::istringstream words(line.substr(line.find(':') + 1));
  bool sha = false, ssse3 = false, sse41 = false;
  for (std::string flag; words >> flag;) {
    sha |= flag == "sha_ni";
    ssse3 |= flag == "ssse3";
    sse41 |= flag == "sse4_1";
  }
  EXPECT_EQ(Sha256ShaExtensionsAvailable(), sha && ssse3 && sse41);
  EXPECT_EQ(Sha256ShaExtensionsAvailable(), Sha256ShaExtensionsAvailable());  // asked once, then the same
}

#endif

// Whatever Sha256Compress picks gives what the portable compression gives.
TEST(Sha256DispatchTest, CompressAgreesWithPortable) {
  auto rng = SeededRng(7);
  for (std::size_t count : {1, 4, 33}) {
    const Bytes bytes = RandomBytes(rng, 64 * count);
    Sha256State portable = sha256InitialState;
    Sha256State chosen = sha256InitialState;
    Sha256CompressPortable(portable, bytes.data(), count);
    Sha256Compress(chosen, bytes.data(), count);
    EXPECT_EQ(chosen, portable) << count << " blocks";
  }
}

}  // namespace
}  // namespace vorelin::test
