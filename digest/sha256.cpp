// SPDX-License-Identifier: MIT
#include "digest/sha256.h"

#include <bit>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

#include "digest/endian.h"

namespace vorelin {
namespace {

// First 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr Sha256State initialState{
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// First 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> roundConstants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5,
    0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
    0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5,
    0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
static_assert(roundConstants.size() == 64);

// One round; the roles of a to h rotate through v by one place a round.
template <std::size_t i>
inline void Round(Sha256State& v, std::uint32_t* w) {
  constexpr std::size_t a = (8 - i % 8) % 8, b = (a + 1) % 8, c = (a + 2) % 8, d = (a + 3) % 8,
                        e = (a + 4) % 8, f = (a + 5) % 8, g = (a + 6) % 8, h = (a + 7) % 8;
  if constexpr (i >= 16) {
    const std::uint32_t w15 = w[(i - 15) % 16], w2 = w[(i - 2) % 16];
    const std::uint32_t s0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
    const std::uint32_t s1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
    w[i % 16] += s0 + w[(i - 7) % 16] + s1;
  }
  const std::uint32_t sigma1 = std::rotr(v[e], 6) ^ std::rotr(v[e], 11) ^ std::rotr(v[e], 25);
  const std::uint32_t choose = v[g] ^ (v[e] & (v[f] ^ v[g]));
  const std::uint32_t t1 = v[h] + sigma1 + choose + roundConstants[i] + w[i % 16];
  const std::uint32_t sigma0 = std::rotr(v[a], 2) ^ std::rotr(v[a], 13) ^ std::rotr(v[a], 22);
  const std::uint32_t majority = (v[a] & v[b]) | (v[c] & (v[a] | v[b]));
  v[d] += t1;
  v[h] = t1 + sigma0 + majority;
}

template <std::size_t... i>
inline void Rounds(Sha256State& v, std::uint32_t* w, std::index_sequence<i...>) {
  (Round<i>(v, w), ...);
}

}  // namespace

void Sha256CompressPortable(Sha256State& state, const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n, blocks += Sha256Context::blockSize) {
    std::uint32_t w[16];  // the message schedule, kept as a rolling window of 16 words
    for (std::size_t j = 0; j < 16; ++j) w[j] = LoadBe32(blocks + 4 * j);  // words are big-endian
    Sha256State v = state;
    Rounds(v, w, std::make_index_sequence<64>{});
    for (std::size_t j = 0; j < 8; ++j) state[j] += v[j];
  }
}

void Sha256Compress(Sha256State& state, const std::uint8_t* blocks, std::size_t count) {
  Sha256CompressPortable(state, blocks, count);
}

void Sha256Context::Init() {
  byteCount = {0, 0};
  state = initialState;
}

void Sha256Context::Update(const void* bytes, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::size_t used = byteCount[0] % blockSize;
  const std::uint64_t total = (std::uint64_t{byteCount[1]} << 32 | byteCount[0]) + length;
  byteCount = {static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(total >> 32)};

  if (used != 0) {
    if (used + length < blockSize) {
      if (length != 0) std::memcpy(buffer.data() + used, in, length);
      return;
    }
    const std::size_t fill = blockSize - used;
    std::memcpy(buffer.data() + used, in, fill);
    Sha256Compress(state, buffer.data(), 1);
    in += fill;
    length -= fill;
  }
  const std::size_t whole = length / blockSize;
  Sha256Compress(state, in, whole);
  in += whole * blockSize;
  length -= whole * blockSize;
  if (length != 0) std::memcpy(buffer.data(), in, length);
}

void Sha256Context::Final(std::uint8_t* digest) {
  const std::uint64_t bitLength = (std::uint64_t{byteCount[1]} << 32 | byteCount[0]) * 8;
  std::size_t used = byteCount[0] % blockSize;
  buffer[used++] = 0x80;
  // 56: the last block keeps 8 bytes for the length.
  if (used > 56) {
    std::memset(buffer.data() + used, 0, blockSize - used);
    Sha256Compress(state, buffer.data(), 1);
    used = 0;
  }
  std::memset(buffer.data() + used, 0, 56 - used);
  StoreBe32(buffer.data() + 56, static_cast<std::uint32_t>(bitLength >> 32));  // bits, big-endian
  StoreBe32(buffer.data() + 60, static_cast<std::uint32_t>(bitLength));
  Sha256Compress(state, buffer.data(), 1);

  for (std::size_t j = 0; j < 8; ++j) StoreBe32(digest + 4 * j, state[j]);
  OPENSSL_cleanse(buffer.data(), buffer.size());
  Init();
}

std::array<std::uint8_t, Sha256Context::digestSize> Sha256Digest(const void* bytes, std::size_t length) {
  Sha256Context context;
  context.Init();
  context.Update(bytes, length);
  std::array<std::uint8_t, Sha256Context::digestSize> digest;
  context.Final(digest.data());
  return digest;
}

}  // namespace vorelin
