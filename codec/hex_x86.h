// SPDX-License-Identifier: MIT
// The hex codec's block loops on SSSE3 and AVX2. Only these functions are
// compiled for those instructions (target attributes); codec/hex.cpp calls
// them only after HexPathAvailable has said the processor has them, and does
// every character that is not part of a block of plain digits itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorelin {

#if defined(__x86_64__) || defined(__i386__)

bool HexSsse3Available();
bool HexAvx2Available();

// Encodes the leading whole blocks of 16 bytes (AVX2: 32 bytes, then one of 16)
// and returns how many bytes that was; HexEncodeTo's aliasing rule holds, as
// every block is read before its digits are written.
std::size_t HexEncodeBlocksSsse3(const std::uint8_t* bytes, std::size_t length, char* out);
std::size_t HexEncodeBlocksAvx2(const std::uint8_t* bytes, std::size_t length, char* out);

// Decodes leading blocks of 32 characters while every character of a block
// is a hex digit of either case, and returns the number of bytes written (a
// multiple of 16): it stops before the first block that holds anything else,
// or when fewer than 16 pairs are left. A block's characters are all read
// before its bytes are written, so out may alias in.
std::size_t HexDecodeDigitsSsse3(const unsigned char* in, std::size_t pairs, std::uint8_t* out);
std::size_t HexDecodeDigitsAvx2(const unsigned char* in, std::size_t pairs, std::uint8_t* out);

#endif

}  // namespace vorelin
