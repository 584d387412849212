// SPDX-License-Identifier: MIT
#include "digest/md5.h"

#include <bit>
#include <cstring>
#include <utility>

#include "digest/endian.h"
#include "digest/wipe.h"

namespace vorelin {
namespace {

constexpr std::array<std::uint32_t, 4> initialState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// floor(abs(sin(i + 1)) * 2^32), one round of 16 per group.
// clang-format off
constexpr std::array<std::uint32_t, 64> roundConstants{
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,

    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,

    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,

    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// clang-format on
static_assert(roundConstants.size() == 64);

// Left-rotation amounts, four per round.
constexpr std::array<int, 16> shiftAmounts{7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Which message word step i reads.
constexpr std::size_t MessageIndex(std::size_t i) {
  if (i < 16) return i;
  if (i < 32) return (5 * i + 1) % 16;
  if (i < 48) return (3 * i + 5) % 16;
  return (7 * i) % 16;
}

// One step; the roles of A, B, C and D rotate through v by one place a step.
// Each step waits for B from the step before, so everything that does not
// need B (A plus the constant and the message word, and the parts of the
// round function made of C and D alone) is written to be ready before it.
template <std::size_t i>
inline void Step(std::array<std::uint32_t, 4>& v, const std::uint32_t* m) {
  constexpr std::size_t a = (4 - i % 4) % 4, b = (a + 1) % 4, c = (a + 2) % 4, d = (a + 3) % 4;
  std::uint32_t sum = v[a] + roundConstants[i] + m[MessageIndex(i)];
  if constexpr (i < 16) {
    sum += v[d] ^ (v[b] & (v[c] ^ v[d]));
  } else if constexpr (i < 32) {
    // (B & D) | (C & ~D): the two halves share no bit, so they may be added
    // one at a time, and C & ~D goes in before B is known.
    sum += v[c] & ~v[d];
    sum += v[b] & v[d];
  } else if constexpr (i < 48) {
    sum += v[b] ^ (v[c] ^ v[d]);
  } else {
    sum += v[c] ^ (v[b] | ~v[d]);
  }
  v[a] = v[b] + std::rotl(sum, shiftAmounts[(i / 16) * 4 + i % 4]);
}

// Inlined into the block loop, where v and m are known to be apart and so can
// stay in registers; called out of line, every step would store v first.
template <std::size_t... i>
[[gnu::always_inline]] inline void Steps(std::array<std::uint32_t, 4>& v, const std::uint32_t* m,
                                         std::index_sequence<i...>) {
  (Step<i>(v, m), ...);
}

void CompressBlocks(std::array<std::uint32_t, 4>& state, const std::uint8_t* blocks, std::size_t count) {
  std::uint32_t m[16];
  for (std::size_t n = 0; n < count; ++n, blocks += Md5Context::blockSize) {
    for (std::size_t j = 0; j < 16; ++j) m[j] = LoadLe32(blocks + 4 * j);  // words are little-endian
    std::array<std::uint32_t, 4> v = state;
    Steps(v, m, std::make_index_sequence<64>{});
    for (std::size_t j = 0; j < 4; ++j) state[j] += v[j];
  }
  // The message words are the caller's bytes (for the IV, a password). Where
  // there are too few registers for all sixteen (32-bit ARM) they live on the
  // stack, in the caller's byte order on a little-endian machine, and must not
  // stay there after the call.
  Wipe(m, sizeof(m));
}

}  // namespace

void Md5Context::Init() {
  state = initialState;
  bitCount = {0, 0};
}

void Md5Context::Update(const void* bytes, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  const std::size_t index = (bitCount[0] >> 3) & 63;
  const std::uint64_t bits = (std::uint64_t{bitCount[1]} << 32 | bitCount[0]) + std::uint64_t{length} * 8;
  bitCount = {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};

  if (length < blockSize - index) {
    if (length != 0) std::memcpy(buffer.data() + index, in, length);
    return;
  }
  std::size_t used = 0;
  if (index != 0) {
    used = blockSize - index;
    std::memcpy(buffer.data() + index, in, used);
    CompressBlocks(state, buffer.data(), 1);
  }
  const std::size_t whole = (length - used) / blockSize;
  CompressBlocks(state, in + used, whole);
  used += whole * blockSize;
  if (length != used) std::memcpy(buffer.data(), in + used, length - used);
}

void Md5Context::Final(std::uint8_t* digest) {
  std::uint8_t lengthBytes[8];
  StoreLe32(lengthBytes, bitCount[0]);  // bit count, low word first
  StoreLe32(lengthBytes + 4, bitCount[1]);

  // 0x80 then zeros, so that 56 bytes of the last block are used.
  static constexpr std::uint8_t padding[64] = {0x80};
  const std::size_t index = (bitCount[0] >> 3) & 63;
  Update(padding, index < 56 ? 56 - index : 120 - index);
  Update(lengthBytes, 8);

  for (std::size_t j = 0; j < 4; ++j) StoreLe32(digest + 4 * j, state[j]);
  Wipe(this, sizeof(*this));
}

std::array<std::uint8_t, Md5Context::digestSize> Md5Digest(const void* bytes, std::size_t length) {
  Md5Context context;
  context.Init();
  context.Update(bytes, length);
  std::array<std::uint8_t, Md5Context::digestSize> digest;
  context.Final(digest.data());
  return digest;
}

}  // namespace vorelin
