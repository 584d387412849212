// SPDX-License-Identifier: MIT
#include "digest/sha256.h"

#include <cstring>

#include "digest/endian.h"
#include "digest/wipe.h"

namespace vorelin {

// Hashes a message given in pieces: Init, then Update calls, then Final. Update hands whole blocks
// to Sha256Compress, which uses the SHA extensions where the processor has them and the portable
// loop otherwise, and keeps the rest in buffer. The byte count modulo 64 says how much of buffer
// is filled.
void Sha256CompressPortable(Sha256State& state, const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n, blocks += Sha256Context::blockSize) {
    Sha256CompressBlock(state, blocks);
  }
}

void Sha256Compress(Sha256State& state, const std::uint8_t* blocks, std::size_t count) {
#if defined(__x86_64__) || defined(__i386__)
  if (Sha256ShaExtensionsAvailable()) {
    Sha256CompressShaExtensions(state, blocks, count);
    return;
  }
#endif
  Sha256CompressPortable(state, blocks, count);
}

void Sha256Context::Init() {
  byteCount = {0, 0};
  state = sha256InitialState;
}

void Sha256Context::Update(const void* bytes, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // The low word is enough here, since 2^32 is a multiple of 64.
  std::size_t used = byteCount[0] % blockSize;
  const std::uint64_t total = (std::uint64_t{byteCount[1]} << 32 | byteCount[0]) + length;
  byteCount = {static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(total >> 32)};

  if (used != 0) {
    if (used + length < blockSize) {
      if (length != 0) std::memcpy(buffer.data() + used, in, length);
      return;
    }
    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 go on to the code below.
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
  // There is room for this byte, as Update never leaves a full block waiting: used is at most 63
  // before it.
  buffer[used++] = 0x80;
  // 56: the last block keeps 8 bytes for the length.
  if (used > 56) {
    // A 55-byte message has used at 56 and fits one block; at 56 bytes used is 57, so the length
    // needs a further block.
    std::memset(buffer.data() + used, 0, blockSize - used);
    Sha256Compress(state, buffer.data(), 1);
    used = 0;
  }
  std::memset(buffer.data() + used, 0, 56 - used);
  StoreBe32(buffer.data() + 56, static_cast<std::uint32_t>(bitLength >> 32));  // bits, big-endian
  StoreBe32(buffer.data() + 60, static_cast<std::uint32_t>(bitLength));
  Sha256Compress(state, buffer.data(), 1);

  for (std::size_t j = 0; j < 8; ++j) StoreBe32(digest + 4 * j, state[j]);
  Wipe(buffer.data(), buffer.size());
  // Leaves the context ready for a new message, with nothing of the old one in buffer or state.
  Init();
}

}  // namespace vorelin
