// SPDX-License-Identifier: MIT
// SHA-256 compression on the x86 SHA extensions. Only the functions here are
// compiled for those instructions (target attributes), so the rest of the
// library keeps the baseline instruction set and this code runs only after
// the processor has said it has them.
#include "digest/sha256.h"

#if defined(__x86_64__) || defined(__i386__)

#include <atomic>
#include <utility>

#include <cpuid.h>
#include <immintrin.h>

#define VORELIN_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace vorelin {
namespace {

bool DetectShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_SSSE3) == 0 || (ecx & bit_SSE4_1) == 0) return false;
  // __get_cpuid_count fails when leaf 7 is beyond the highest one.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_SHA) != 0;
}

// Four rounds, 4g to 4g+3, with the message schedule kept in four vectors of
// four words each: w[g % 4] holds words 4g to 4g+3 when group g starts, and
// the group also advances the schedule of the groups after it.
template <int g>
VORELIN_SHA_TARGET __attribute__((always_inline)) inline void Group(__m128i& abef, __m128i& cdgh,
                                                                    __m128i* w) {
  const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(sha256RoundConstants.data() + 4 * g));
  __m128i message = _mm_add_epi32(w[g % 4], k);
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
  if constexpr (g >= 3 && g <= 14) {
    // Words of group g+1: finish what sha256msg1 began three groups ago.
    __m128i& next = w[(g + 1) % 4];
    next = _mm_add_epi32(next, _mm_alignr_epi8(w[g % 4], w[(g + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, w[g % 4]);
  }
  message = _mm_shuffle_epi32(message, 0x0e);  // the upper two words for the second pair of rounds
  abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
  if constexpr (g >= 1 && g <= 12) {
    __m128i& previous = w[(g + 3) % 4];
    previous = _mm_sha256msg1_epu32(previous, w[g % 4]);
  }
}

template <int... g>
VORELIN_SHA_TARGET __attribute__((always_inline)) inline void Groups(__m128i& abef, __m128i& cdgh, __m128i* w,
                                                                     std::integer_sequence<int, g...>) {
  (Group<g>(abef, cdgh, w), ...);
}

}  // namespace

bool Sha256ShaExtensionsAvailable() {
  // 0 until the first call has asked the processor, then 1 (no) or 2 (yes).
  // Constant-initialised, so the module gains no dynamic initialiser; a race
  // on the first calls is harmless, as every thread stores the same answer.
  // Asking on every call is no option: in a virtual machine cpuid traps to
  // the hypervisor and costs microseconds.
  constinit static std::atomic<int> known{0};
  int answer = known.load(std::memory_order_relaxed);
  if (answer == 0) {
    answer = DetectShaExtensions() ? 2 : 1;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer == 2;
}

VORELIN_SHA_TARGET void Sha256CompressShaExtensions(Sha256State& state, const std::uint8_t* blocks,
                                                    std::size_t count) {
  // Big-endian words within each 16-byte lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

  // The instructions keep the state as (A, B, E, F) and (C, D, G, H), high word first.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data()));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data() + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

  for (std::size_t n = 0; n < count; ++n, blocks += Sha256Context::blockSize) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i w[4];
    for (int j = 0; j < 4; ++j) {
      w[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * j)), byteSwap);
    }
    Groups(abef, cdgh, w, std::make_integer_sequence<int, 16>{});
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  dcba = _mm_blend_epi16(feba, dchg, 0xf0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4), hgfe);
}

}  // namespace vorelin

#endif
