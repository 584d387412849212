// SPDX-License-Identifier: MIT
// Streaming SHA-256 (FIPS 180-4).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "digest/wipe.h"

namespace vorelin {

using Sha256State = std::array<std::uint32_t, 8>;

struct Sha256Context {
  static constexpr std::size_t blockSize = 64;
  static constexpr std::size_t digestSize = 32;

  std::array<std::uint32_t, 2> byteCount{};  // message length in bytes, low word first
  Sha256State state{};                       // H0 to H7
  std::array<std::uint8_t, blockSize> buffer{};

  void Init();
  void Update(const void* bytes, std::size_t length);
  // Writes the digest and re-initialises the context for a new message.
  void Final(std::uint8_t* digest);
};

// Compresses `blocks` consecutive 64-byte blocks into state, on the processor's
// SHA instructions where it has them.
void Sha256Compress(Sha256State& state, const std::uint8_t* blocks, std::size_t count);
// The portable compression, whatever the processor offers.
void Sha256CompressPortable(Sha256State& state, const std::uint8_t* blocks, std::size_t count);

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor has the SHA extensions (and SSSE3 and SSE4.1 beside
// them); asked once, then remembered.
bool Sha256ShaExtensionsAvailable();
// The compression on those extensions; call only when they are available.
void Sha256CompressShaExtensions(Sha256State& state, const std::uint8_t* blocks, std::size_t count);
#endif

// H0 to H7 before the first block: the first 32 bits of the fractional parts
// of the square roots of the first 8 primes.
// clang-format off
inline constexpr Sha256State sha256InitialState{
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
// clang-format on

// First 32 bits of the fractional parts of the cube roots of the first 64 primes.
// clang-format off
alignas(64) inline constexpr std::array<std::uint32_t, 64> sha256RoundConstants{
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
// clang-format on

namespace sha256_detail {

// One round; the roles of a to h rotate through v by one place a round.
template <std::size_t i>
constexpr void Round(Sha256State& v, std::uint32_t* w) {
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
  const std::uint32_t t1 = v[h] + sigma1 + choose + sha256RoundConstants[i] + w[i % 16];
  const std::uint32_t sigma0 = std::rotr(v[a], 2) ^ std::rotr(v[a], 13) ^ std::rotr(v[a], 22);
  const std::uint32_t majority = (v[a] & v[b]) | (v[c] & (v[a] | v[b]));
  v[d] += t1;
  v[h] = t1 + sigma0 + majority;
}

// Inlined into the block's code, where v and w are known to be apart and stay
// in registers.
template <std::size_t... i>
[[gnu::always_inline]] constexpr void Rounds(Sha256State& v, std::uint32_t* w, std::index_sequence<i...>) {
  (Round<i>(v, w), ...);
}

}  // namespace sha256_detail

// The portable compression of one 64-byte block. It also runs at compile
// time, where the HMAC midstates of the build's signing key come from it.
constexpr void Sha256CompressBlock(Sha256State& state, const std::uint8_t* block) {
  std::uint32_t w[16]{};                  // the message schedule, kept as a rolling window of 16 words
  for (std::size_t j = 0; j < 16; ++j) {  // words are big-endian
    const std::uint8_t* p = block + 4 * j;
    w[j] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  Sha256State v = state;
  sha256_detail::Rounds(v, w, std::make_index_sequence<64>{});
  for (std::size_t j = 0; j < 8; ++j) state[j] += v[j];
  // The schedule holds the message's words (a password's, in key
  // derivation), and the compiler keeps some of them on the stack.
  if (!std::is_constant_evaluated()) Wipe(w, sizeof(w));
}

}  // namespace vorelin
