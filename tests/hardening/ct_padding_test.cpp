// SPDX-License-Identifier: MIT
// The padding check takes the same path whatever the decrypted bytes are.
// Run under valgrind memcheck: each last block is marked undefined before
// UnpaddedLength sees it and only its result is marked defined afterwards, so
// any branch or memory index that depends on the block's bytes in between is
// reported as a use of an undefined value (and fails the run through
// --error-exitcode). Run without valgrind it only checks the results.
#include <valgrind/memcheck.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "cipher/cbc_engine.h"

namespace {

using Block = std::array<std::uint8_t, vorelin::aesBlockSize>;

// The padding rules, written plainly: last byte 0 keeps every byte, 1 to 16
// must be repeated that many times and is removed, anything else fails.
std::ptrdiff_t Expected(const Block& block, std::size_t length, std::size_t maxLength) {
  const std::size_t pad = block.back();
  if (pad > block.size()) return -1;
  for (std::size_t i = block.size() - pad; i < block.size(); ++i) {
    if (block[i] != pad) return -1;
  }
  return length - pad > maxLength ? -1 : static_cast<std::ptrdiff_t>(length - pad);
}

// Blocks ending in `last`: a run of it as long as it claims, shorter runs
// broken at their first, middle or last byte, and bytes that differ from it.
std::array<Block, 7> BlocksEndingIn(std::uint8_t last) {
  std::array<Block, 7> blocks{};
  const std::size_t run = last <= 16 ? last : 16;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    for (std::size_t i = 0; i < 16; ++i) blocks[k][i] = static_cast<std::uint8_t>(0x41 + 7 * i + k);
  }
  blocks[0].fill(last);                                             // every byte the pad value
  for (std::size_t i = 16 - run; i < 16; ++i) blocks[1][i] = last;  // exactly the run
  blocks[2] = blocks[1];
  if (run > 1) blocks[2][16 - run] ^= 0x01;  // run broken at its start
  blocks[3] = blocks[1];
  if (run > 2) blocks[3][16 - run / 2 - 1] ^= 0x80;  // and in its middle
  blocks[4] = blocks[1];
  if (run > 1) blocks[4][14] = static_cast<std::uint8_t>(last + 1);  // next to the last byte
  blocks[5].fill(0);
  blocks[5][15] = last;  // zeros before it
  blocks[6].fill(static_cast<std::uint8_t>(last - 1));
  blocks[6][15] = last;  // one below it
  return blocks;
}

}  // namespace

int main() {
  const bool underValgrind = RUNNING_ON_VALGRIND != 0;
  int failures = 0;
  int checks = 0;
  constexpr std::size_t noLimit = std::numeric_limits<std::ptrdiff_t>::max();
  struct Shape {
    std::size_t length;
    std::size_t maxLength;
  } const shapes[] = {{16, noLimit}, {48, noLimit}, {4096, 4095}, {std::size_t{1} << 31, 0x7fffffff}};
  for (int last = 0; last < 256; ++last) {
    for (const Block& block : BlocksEndingIn(static_cast<std::uint8_t>(last))) {
      for (const Shape& shape : shapes) {
        const std::ptrdiff_t expected = Expected(block, shape.length, shape.maxLength);
        Block secret = block;
        VALGRIND_MAKE_MEM_UNDEFINED(secret.data(), secret.size());
        std::ptrdiff_t result = vorelin::UnpaddedLength(secret.data(), shape.length, shape.maxLength);
        // The one value allowed to become public.
        VALGRIND_MAKE_MEM_DEFINED(&result, sizeof(result));
        ++checks;
        if (result != expected) {
          std::fprintf(stderr, "last byte %d, length %zu: %td, expected %td\n", last, shape.length, result,
                       expected);
          ++failures;
        }
      }
    }
  }
  std::printf("%d padding checks%s, %d wrong\n", checks, underValgrind ? " under valgrind" : "", failures);
  return failures == 0 ? 0 : 1;
}
