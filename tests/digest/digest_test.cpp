// SPDX-License-Identifier: MIT
// MD5 and SHA-256 share one shape (Init, Update, Final), so one typed suite
// holds both to the published vectors and to OpenSSL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/bytes.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "oracle/oracle.h"
#include "support/published_vectors.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

struct Md5Traits {
  using Context = Md5Context;
  static constexpr const char* vectorFile = "md5.vec";
  static Bytes Oracle(const Bytes& m) { return oracle::OpenSslMd5(m); }
};
struct Sha256Traits {
  using Context = Sha256Context;
  static constexpr const char* vectorFile = "sha256.vec";
  static Bytes Oracle(const Bytes& m) { return oracle::OpenSslSha256(m); }
};

// Takes the context by reference, so the caller's own object is left in whatever state Final gives
// it; the restart test depends on that.
template <typename Context>
Bytes Finish(Context& context) {
  Bytes digest(Context::digestSize);
  context.Final(digest.data());
  return digest;
}

// Cuts are offsets from the start of the message, in ascending order and no greater than its size;
// a smaller one after a larger would wrap the unsigned cut - pos. For 10 bytes and cuts {3, 3} the
// updates are 3, 0 and 7 bytes long.
template <typename Context>
Bytes DigestInPieces(const Bytes& message, const std::vector<std::size_t>& cuts) {
  Context context;
  context.Init();
  std::size_t pos = 0;
  for (std::size_t cut : cuts) {
    context.Update(message.data() + pos, cut - pos);
    pos = cut;
  }
  // The tail after the last cut, or the whole message when there are no cuts.
  context.Update(message.data() + pos, message.size() - pos);
  return Finish(context);
}

template <typename Traits>
class DigestTest : public ::testing::Test {};
using DigestTypes = ::testing::Types<Md5Traits, Sha256Traits>;
class DigestNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Md5Traits> ? "Md5" : "Sha256";
  }
};
TYPED_TEST_SUITE(DigestTest, DigestTypes, DigestNames);

TYPED_TEST(DigestTest, PublishedVectorsWholeBytewiseSplitAndCopied) {
  using Context = typename TypeParam::Context;
  const auto records = LoadVectors(TypeParam::vectorFile);
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) {
    Bytes message;
    const Bytes unit = FromHex(record.Get("In"));
    // A record may give a short unit and a count in place of a long message; without a count the
    // unit is used once.
    const int repeat = record.Has("Repeat") ? std::stoi(record.Get("Repeat")) : 1;
    for (int i = 0; i < repeat; ++i) message.insert(message.end(), unit.begin(), unit.end());
    const std::string expected = record.Get("Out");
    SCOPED_TRACE("vector at line " + std::to_string(record.line));

    EXPECT_EQ(ToHex(DigestInPieces<Context>(message, {})), expected);
    // The split loop below hashes the message three times for each of its size + 1 cuts, so its
    // cost grows with the square of the length.
    if (message.size() > 1000) continue;  // the long vector only whole

    Context bytewise;
    bytewise.Init();
    for (std::uint8_t b : message) bytewise.Update(&b, 1);
    EXPECT_EQ(ToHex(Finish(bytewise)), expected);

    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
      // The repeated cut puts an empty update between the two halves, which must not change the
      // digest.
      EXPECT_EQ(ToHex(DigestInPieces<Context>(message, {cut, cut})), expected) << "split at " << cut;
      // A copy taken mid-stream finishes the same message independently.
      Context original;
      original.Init();
      original.Update(message.data(), cut);
      Context copy = original;
      copy.Update(message.data() + cut, message.size() - cut);
      original.Update(message.data() + cut, message.size() - cut);
      EXPECT_EQ(ToHex(Finish(copy)), expected);
      EXPECT_EQ(ToHex(Finish(original)), expected);
    }
  }
}

TYPED_TEST(DigestTest, MatchesOpenSslForRandomLengthsAndSplits) {
  using Context = typename TypeParam::Context;
  auto rng = SeededRng();
  // Padding needs one byte plus an 8-byte length, so 55 bytes still fit one block and 56 spill
  // into a second; 119 and 120 do the same one block later.
  std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4096};
  std::uniform_int_distribution<std::size_t> anyLength(0, 3000);
  for (int i = 0; i < 200; ++i) lengths.push_back(anyLength(rng));
  for (std::size_t length : lengths) {
    const Bytes message = RandomBytes(rng, length);
    std::uniform_int_distribution<std::size_t> cutAt(0, length);
    std::vector<std::size_t> cuts(std::uniform_int_distribution<int>(0, 8)(rng));
    for (auto& cut : cuts) cut = cutAt(rng);
    // DigestInPieces needs ascending cuts.
    std::sort(cuts.begin(), cuts.end());  // equal cuts give zero-length updates
    EXPECT_EQ(ToHex(DigestInPieces<Context>(message, cuts)), ToHex(TypeParam::Oracle(message)))
        << "length " << length;
  }
}

TEST(Sha256Test, FinalRestartsTheContextForANewMessage) {
  Sha256Context context;
  context.Init();
  const Bytes first = ToBytes("first message, longer than one block of sixty-four bytes in all");
  context.Update(first.data(), first.size());
  Finish(context);
  auto rng = SeededRng();
  for (std::size_t length : {0, 3, 64, 200}) {
    const Bytes next = RandomBytes(rng, length);
    context.Update(next.data(), next.size());
    EXPECT_EQ(ToHex(Finish(context)), ToHex(oracle::OpenSslSha256(next))) << "length " << length;
  }
}

TEST(Md5Test, FinalLeavesTheContextZeroed) {
  Md5Context context;
  context.Init();
  context.Update("secret password", 15);
  std::uint8_t digest[16];
  context.Final(digest);
  // Looks at the whole object as raw bytes, so leftover state, counters or buffered input would
  // all show.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&context);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof(context), [](std::uint8_t b) { return b == 0; }));
}

TEST(DigestCounters, LowWordCarriesIntoHighWord) {
  Md5Context md5;
  md5.Init();
  // MD5 counts bits, low word first: 0xfffffff8 + 16 is 0x100000008, which leaves 8 in the low
  // word and takes the high word from 7 to 8.
  md5.bitCount = {0xfffffff8u, 7};  // one byte short of a carry
  md5.Update("ab", 2);
  EXPECT_EQ(md5.bitCount[0], 8u);
  EXPECT_EQ(md5.bitCount[1], 8u);

  Sha256Context sha;
  sha.Init();
  // SHA-256 counts bytes here, so the same two-byte update gives 0xffffffff + 2 = 0x100000001: low
  // word 1, high word 8.
  sha.byteCount = {0xffffffffu, 7};
  sha.Update("ab", 2);
  EXPECT_EQ(sha.byteCount[0], 1u);
  EXPECT_EQ(sha.byteCount[1], 8u);
}

// The portable compression on its own, with the padding done here, so it
// stays covered on processors where the library picks another one.
TEST(Sha256Test, PortableCompressionGivesStandardDigests) {
  auto rng = SeededRng();
  for (std::size_t length : {0, 1, 55, 56, 64, 100, 1000}) {
    const Bytes message = RandomBytes(rng, length);
    Bytes padded = message;
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const std::uint64_t bits = std::uint64_t{length} * 8;
    for (int shift = 56; shift >= 0; shift -= 8) padded.push_back(static_cast<std::uint8_t>(bits >> shift));

    Sha256State state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Sha256CompressPortable(state, padded.data(), padded.size() / 64);
    Bytes digest;
    for (std::uint32_t word : state) {
      for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    EXPECT_EQ(ToHex(digest), ToHex(oracle::OpenSslSha256(message))) << "length " << length;
  }
}

}  // namespace
}  // namespace vorelin::test
