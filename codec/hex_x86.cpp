// SPDX-License-Identifier: MIT
// Why this file exists: the payload calls spend most of their non-cipher time
// in hex. With these paths HexEncode_1MiB and HexDecode_1MiB run several times
// faster than a table codec (docs/BENCHMARKS.md), which keeps
// AESEncrypt_1MiB and AESDecrypt_1MiB close to bare AES-256-CBC and large
// device records well ahead of the baseline.
//
// How: hex encoding and decoding sixteen or thirty-two bytes at a time on
// SSSE3 and AVX2. Only the functions here are compiled for those instructions
// (target attributes), so the rest of the library keeps the baseline
// instruction set and this code runs only after the processor has said it
// has them.
#include "codec/hex_x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define VORELIN_SSSE3_TARGET __attribute__((target("ssse3")))
#define VORELIN_AVX2_TARGET __attribute__((target("avx2")))

namespace vorelin {
namespace {

// ---- sixteen bytes: SSSE3 ----------------------------------------------------

// Sixteen bytes to 32 digits. All 16 bytes are read before any digit is written.
VORELIN_SSSE3_TARGET __attribute__((always_inline)) inline void EncodeBlock16(const std::uint8_t* bytes,
                                                                              char* out) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(x, nibble));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(high, low));
}

// Values of 16 characters, and in valid 0xff where a character is a hex
// digit of either case (0 elsewhere, with a value of no meaning).
//
// The value is the smaller of c - '0' and (c | 0x20) - 'a' + 10, both
// wrapping: for a digit the second is at least 0xd9, for a letter the first
// at least 0x11. The check spells the value back as a lowercase digit and
// compares it with c | 0x20: only the 22 digits and 0x10-0x19 have a digit
// there, and those control characters get a value of 0xd9 or more, which
// the shuffle turns into 0.
VORELIN_SSSE3_TARGET __attribute__((always_inline)) inline __m128i DigitValues16(__m128i c, __m128i& valid) {
  const __m128i lowercaseDigits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i value =
      _mm_min_epu8(_mm_sub_epi8(c, _mm_set1_epi8('0')), _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)));
  valid = _mm_cmpeq_epi8(_mm_shuffle_epi8(lowercaseDigits, value), lower);
  return value;
}

// High nibble in the even byte, low in the odd one: each 16-bit lane becomes
// high * 16 + low.
VORELIN_SSSE3_TARGET __attribute__((always_inline)) inline __m128i Pairs16(__m128i values) {
  return _mm_maddubs_epi16(values, _mm_set1_epi16(0x0110));
}

// Thirty-two characters to 16 bytes when every one is a hex digit; false,
// with nothing written, otherwise. All 32 are read before a byte is written.
VORELIN_SSSE3_TARGET __attribute__((always_inline)) inline bool DecodeBlock32(const unsigned char* in,
                                                                              std::uint8_t* out) {
  __m128i valid0, valid1;
  const __m128i v0 = DigitValues16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), valid0);
  const __m128i v1 = DigitValues16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), valid1);
  if (_mm_movemask_epi8(_mm_and_si128(valid0, valid1)) != 0xffff) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(Pairs16(v0), Pairs16(v1)));
  return true;
}

// ---- thirty-two bytes: AVX2 --------------------------------------------------

// DigitValues16 on 32 characters.
VORELIN_AVX2_TARGET __attribute__((always_inline)) inline __m256i DigitValues32(__m256i c, __m256i& valid) {
  const __m256i lowercaseDigits =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', '0',
                       '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m256i lower = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
  const __m256i value = _mm256_min_epu8(_mm256_sub_epi8(c, _mm256_set1_epi8('0')),
                                        _mm256_sub_epi8(lower, _mm256_set1_epi8('a' - 10)));
  valid = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lowercaseDigits, value), lower);
  return value;
}

// Sixty-four characters' values to 32 bytes in order: the pack works within
// each 128-bit lane, so the 64-bit quarters come back as 0, 2, 1, 3.
VORELIN_AVX2_TARGET __attribute__((always_inline)) inline __m256i Bytes32(__m256i v0, __m256i v1) {
  const __m256i weights = _mm256_set1_epi16(0x0110);
  const __m256i packed =
      _mm256_packus_epi16(_mm256_maddubs_epi16(v0, weights), _mm256_maddubs_epi16(v1, weights));
  return _mm256_permute4x64_epi64(packed, 0xd8);
}

}  // namespace

bool HexSsse3Available() {
  // libgcc (or compiler-rt) asked the processor when the module was loaded;
  // this reads its answer. The init call only matters for a caller that runs
  // before the module's constructors.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

bool HexAvx2Available() {
  // "avx2" is reported only when the system also saves the 256-bit registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3");
}

VORELIN_SSSE3_TARGET std::size_t HexEncodeBlocksSsse3(const std::uint8_t* bytes, std::size_t length,
                                                      char* out) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) EncodeBlock16(bytes + i, out + 2 * i);
  return i;
}

VORELIN_AVX2_TARGET std::size_t HexEncodeBlocksAvx2(const std::uint8_t* bytes, std::size_t length,
                                                    char* out) {
  const __m256i digits =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', '0',
                       '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    // Bytes 0-7 and 16-23 in the low lane, 8-15 and 24-31 in the high one,
    // so that the in-lane interleaving below gives the digits in order.
    const __m256i x =
        _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), 0xd8);
    const __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(x, nibble));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_unpacklo_epi8(high, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32), _mm256_unpackhi_epi8(high, low));
  }
  for (; i + 16 <= length; i += 16) EncodeBlock16(bytes + i, out + 2 * i);
  return i;
}

VORELIN_SSSE3_TARGET std::size_t HexDecodeDigitsSsse3(const unsigned char* in, std::size_t pairs,
                                                      std::uint8_t* out) {
  std::size_t i = 0;
  // 64 characters a step, all read and checked before 32 bytes are written.
  for (; i + 32 <= pairs; i += 32) {
    const unsigned char* text = in + 2 * i;
    __m128i valid0, valid1, valid2, valid3;
    const __m128i v0 = DigitValues16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), valid0);
    const __m128i v1 = DigitValues16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), valid1);
    const __m128i v2 = DigitValues16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 32)), valid2);
    const __m128i v3 = DigitValues16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 48)), valid3);
    const __m128i valid = _mm_and_si128(_mm_and_si128(valid0, valid1), _mm_and_si128(valid2, valid3));
    if (_mm_movemask_epi8(valid) != 0xffff) break;  // found below, block by block
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(Pairs16(v0), Pairs16(v1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_packus_epi16(Pairs16(v2), Pairs16(v3)));
  }
  for (; i + 16 <= pairs; i += 16) {
    if (!DecodeBlock32(in + 2 * i, out + i)) break;
  }
  return i;
}

VORELIN_AVX2_TARGET std::size_t HexDecodeDigitsAvx2(const unsigned char* in, std::size_t pairs,
                                                    std::uint8_t* out) {
  std::size_t i = 0;
  // 128 characters a step, all read and checked before 64 bytes are written.
  for (; i + 64 <= pairs; i += 64) {
    const unsigned char* text = in + 2 * i;
    __m256i valid0, valid1, valid2, valid3;
    const __m256i v0 = DigitValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), valid0);
    const __m256i v1 = DigitValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)), valid1);
    const __m256i v2 = DigitValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 64)), valid2);
    const __m256i v3 = DigitValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 96)), valid3);
    const __m256i valid =
        _mm256_and_si256(_mm256_and_si256(valid0, valid1), _mm256_and_si256(valid2, valid3));
    if (_mm256_movemask_epi8(valid) != -1) break;  // found below, block by block
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Bytes32(v0, v1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), Bytes32(v2, v3));
  }
  for (; i + 16 <= pairs; i += 16) {
    if (!DecodeBlock32(in + 2 * i, out + i)) break;
  }
  return i;
}

}  // namespace vorelin

#endif
