// SPDX-License-Identifier: MIT
#include "cipher/cbc_engine.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include <openssl/evp.h>

#include "cipher/constant_time.h"
#include "cipher/openssl_use.h"
#include "codec/hex.h"

namespace vorelin {
namespace {

// A keyed CBC context with OpenSSL's own padding off, for one call. For
// valid arguments the only way EVP fails is running out of memory; while the
// process exits, the context is refused before anything is written and fails
// the same way.
// The context starts from an IV of zeros; the call's IV is applied to the
// first block here (ApplyIv), so it never enters OpenSSL's state.
class CbcContext {
 public:
  CbcContext(const KeyIv& keyIv, int encrypt) : lease_(keyIv.key.data(), encrypt) {
    if (lease_.Context() == nullptr) throw std::bad_alloc();
  }
  EVP_CIPHER_CTX* get() const { return lease_.Context(); }

 private:
  CbcContextLease lease_;  // wipes the key from the context when the call ends
};

// XORs the IV into a block: the first plaintext block before it is
// encrypted, or the first decrypted block, which the context decrypted from
// an IV of zeros.
void ApplyIv(const KeyIv& keyIv, std::uint8_t* block) {
  for (std::size_t i = 0; i < aesBlockSize; ++i) block[i] ^= keyIv.iv.bytes[i];
}

// Runs whole blocks through the context, chaining on from the last call.
void Feed(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  // EVP takes int lengths: very large buffers go in chunks of whole blocks.
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (length != 0) {
    const std::size_t n = length < chunk ? length : chunk;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(n)) != 1) throw std::bad_alloc();
    in += n;
    out += n;
    length -= n;
  }
}

// One CBC decryption under one key that decrypts the last block on its own
// first (to check the padding before anything of the caller's changes) and
// then the whole ciphertext from its hex text: construct, DecryptLast, then
// DecryptHex, each once. Throws std::bad_alloc when OpenSSL cannot allocate;
// once constructed, nothing here allocates or fails.
class CbcDecryption {
 public:
  // The scratch area of a decryption that must leave its text untouched:
  // large enough that the cipher runs at full speed on it, small enough for
  // the stack.
  static constexpr std::size_t scratchSize = 8192;

  explicit CbcDecryption(const KeyIv& keyIv) : ctx_(keyIv, 0), keyIv_(keyIv) {}
  CbcDecryption(const CbcDecryption&) = delete;
  CbcDecryption& operator=(const CbcDecryption&) = delete;
  // Until DecryptHex runs, the fix below holds the IV XOR a public block.
  ~CbcDecryption() { Wipe(firstBlockFix_.data(), firstBlockFix_.size()); }

  // Decrypts a ciphertext's last two blocks (tailBlocks 2) or, for a
  // ciphertext of one block, that block (tailBlocks 1) into plain; the last
  // block of plain is then the plaintext's last block.
  void DecryptLast(const std::uint8_t* tail, std::size_t tailBlocks, std::uint8_t* plain) {
    // Decrypting the last two blocks from the IV gets the last one right (CBC
    // chains on the ciphertext alone) and leaves the context chained on the
    // last block. Setting the IV back would cost more than the one block
    // decrypted here, so DecryptHex corrects its first block instead.
    const std::size_t length = tailBlocks * aesBlockSize;
    Feed(ctx_.get(), tail, length, plain);
    // A lone block was decrypted from the context's IV of zeros.
    if (tailBlocks == 1) ApplyIv(keyIv_, plain);
    const std::uint8_t* last = tail + length - aesBlockSize;
    for (std::size_t i = 0; i < aesBlockSize; ++i) {
      firstBlockFix_[i] = static_cast<std::uint8_t>(keyIv_.iv.bytes[i] ^ last[i]);
    }
  }

  // Decodes the hex text of the whole ciphertext (HexDecodedSize(hex.size())
  // bytes, whole blocks) and decrypts it from its first block into out, which
  // may be hex.data(). With out null the same decoding and decryption run in
  // chunks through a scratch area on the stack, wiped afterwards: the same
  // work, with nothing written and nothing left behind.
  void DecryptHex(std::string_view hex, std::uint8_t* out) {
    const std::size_t length = HexDecodedSize(hex.size());
    if (length == 0) return;
    if (out != nullptr) {
      // In place: one pass of each, the decoder writing byte i over
      // characters it has already read.
      HexDecodeTo(hex, out);
      Feed(ctx_.get(), out, length, out);
      FixFirstBlock(out);
      return;
    }
    alignas(16) std::uint8_t scratch[scratchSize];
    for (std::size_t done = 0; done < length; done += scratchSize) {
      const std::size_t n = length - done < scratchSize ? length - done : scratchSize;
      HexDecodeTo(hex.substr(2 * done, 2 * n), scratch);
      Feed(ctx_.get(), scratch, n, scratch);
      if (done == 0) FixFirstBlock(scratch);
    }
    Wipe(scratch, length < scratchSize ? length : scratchSize);
  }

 private:
  void FixFirstBlock(std::uint8_t* first) {
    for (std::size_t i = 0; i < aesBlockSize; ++i) first[i] ^= firstBlockFix_[i];
    firstBlockFix_.fill(0);
  }

  CbcContext ctx_;
  const KeyIv& keyIv_;  // the caller's, alive for the whole decryption
  // XOR of the IV and the block the context chains on now: what a pass from
  // the first block must add to its first plaintext block.
  std::array<std::uint8_t, aesBlockSize> firstBlockFix_{};
};

// Encrypts the first plaintext block with the IV applied, from a copy: out
// may equal in.
void EncryptFirstBlock(EVP_CIPHER_CTX* ctx, const KeyIv& keyIv, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t first[aesBlockSize];
  std::memcpy(first, in, aesBlockSize);
  ApplyIv(keyIv, first);
  Feed(ctx, first, aesBlockSize, out);
  Wipe(first, sizeof(first));
}

// Padded plaintexts up to this size are copied and encrypted in one update.
constexpr std::size_t smallPadded = 256;

bool Overlaps(const void* a, std::size_t aLength, const void* b, std::size_t bLength) {
  const auto aStart = reinterpret_cast<std::uintptr_t>(a);
  const auto bStart = reinterpret_cast<std::uintptr_t>(b);
  return aLength != 0 && aStart < bStart + bLength && bStart < aStart + aLength;
}

}  // namespace

void CbcEncrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  if (length == 0) return;
  const CbcContext ctx(keyIv, 1);
  EncryptFirstBlock(ctx.get(), keyIv, in, out);
  Feed(ctx.get(), in + aesBlockSize, length - aesBlockSize, out + aesBlockSize);
}

void CbcDecrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  if (length == 0) return;
  Feed(CbcContext(keyIv, 0).get(), in, length, out);
  ApplyIv(keyIv, out);
}

std::size_t EncryptPadded(std::string_view password, const std::uint8_t* plain, std::size_t length,
                          std::uint8_t* out) {
  const KeyIv keyIv = DeriveKeyIv(password);
  const std::size_t whole = length - length % aesBlockSize;
  const std::size_t total = PaddedSize(length);
  const std::size_t tail = length - whole;
  const auto padByte = static_cast<int>(total - length);
  const CbcContext ctx(keyIv, 1);
  if (total <= smallPadded) {
    // A short plaintext is padded in a copy and goes through in one update.
    std::uint8_t padded[smallPadded];
    if (length != 0) std::memcpy(padded, plain, length);
    std::memset(padded + length, padByte, total - length);
    ApplyIv(keyIv, padded);
    Feed(ctx.get(), padded, total, out);
    Wipe(padded, total);
    return total;
  }
  // Whole blocks go straight from plain; only the last, padded block is formed apart.
  std::uint8_t last[aesBlockSize];
  if (tail != 0) std::memcpy(last, plain + whole, tail);
  std::memset(last + tail, padByte, aesBlockSize - tail);
  EncryptFirstBlock(ctx.get(), keyIv, plain, out);  // whole is at least 16 here
  Feed(ctx.get(), plain + aesBlockSize, whole - aesBlockSize, out + aesBlockSize);
  Feed(ctx.get(), last, aesBlockSize, out + whole);
  Wipe(last, sizeof(last));
  return total;
}

std::ptrdiff_t UnpaddedLength(const std::uint8_t* lastBlock, std::size_t cipherLength,
                              std::size_t maxLength) {
  // Every byte of the block is read and every step is taken whatever the
  // bytes are: the result is the only value that depends on them.
  const std::uint64_t pad = lastBlock[aesBlockSize - 1];
  std::uint64_t bad = ~LessMask(pad, aesBlockSize + 1);
  for (std::size_t i = 0; i < aesBlockSize; ++i) {
    // Byte i is padding when it lies among the last pad bytes: 15 - i < pad.
    // A pad of 0 makes no byte padding and keeps the whole length.
    const std::uint64_t isPad = LessMask(aesBlockSize - 1 - i, pad);
    bad |= isPad & ~LessMask(lastBlock[i] ^ pad, 1);
  }
  const std::uint64_t kept = cipherLength - (pad & ~bad);
  bad |= LessMask(maxLength, kept);
  // -1 (all ones) on failure, the kept length otherwise.
  return static_cast<std::ptrdiff_t>((kept & ~bad) | bad);
}

std::ptrdiff_t DecryptPadded(std::string_view password, const std::uint8_t* cipher, std::size_t length,
                             std::uint8_t* out) {
  if (length == 0 || length % aesBlockSize != 0) return -1;
  CbcDecrypt(DeriveKeyIv(password), cipher, length, out);
  return UnpaddedLength(out + length - aesBlockSize, length);
}

std::ptrdiff_t DecryptHexPadded(std::string_view password, std::string_view hex, std::uint8_t* out) {
  const std::size_t length = HexDecodedSize(hex.size());
  if (length == 0 || length % aesBlockSize != 0) {
    HexDecodeTo(hex, out);
    return -1;
  }
  const KeyIv keyIv = DeriveKeyIv(password);
  const CbcContext ctx(keyIv, 0);
  constexpr std::size_t chunk = 8192;
  for (std::size_t done = 0; done < length; done += chunk) {
    const std::size_t n = length - done < chunk ? length - done : chunk;
    HexDecodeTo(hex.substr(2 * done, 2 * n), out + done);
    Feed(ctx.get(), out + done, n, out + done);
    if (done == 0) ApplyIv(keyIv, out);
  }
  return UnpaddedLength(out + length - aesBlockSize, length);
}

std::optional<std::size_t> EncryptToHex(std::string_view password, std::span<const std::uint8_t> plain,
                                        std::span<char> out) {
  if (plain.size() > maxTextLength) return std::nullopt;
  const std::size_t cipherLen = PaddedSize(plain.size());
  const std::uint64_t hexLen = std::uint64_t{cipherLen} * 2;
  if (hexLen > maxTextLength || hexLen >= out.size()) return std::nullopt;
  // The ciphertext goes to the upper half of the hex text's place and is
  // expanded forwards in place: byte i is read before digits 2i and 2i+1
  // are written, and those never reach a byte not yet read. EVP allocates
  // before anything is written, so a failure leaves out as it was.
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  const auto textLen = static_cast<std::size_t>(hexLen);
  if (Overlaps(plain.data(), plain.size(), out.data(), textLen + 1)) {
    // Encrypting in place: through working memory.
    const auto work = std::make_unique_for_overwrite<std::uint8_t[]>(cipherLen);
    EncryptPadded(password, plain.data(), plain.size(), work.get());
    HexEncodeTo(work.get(), cipherLen, out.data());
  } else {
    EncryptPadded(password, plain.data(), plain.size(), bytes + cipherLen);
    HexEncodeTo(bytes + cipherLen, cipherLen, out.data());
  }
  out[textLen] = '\0';
  return textLen;
}

std::optional<std::size_t> DecryptHexInPlace(std::string_view password, std::span<char> text) {
  const std::string_view hex(text.data(), text.size());
  const std::size_t cipherLen = HexDecodedSize(hex.size());
  if (cipherLen == 0 || cipherLen % aesBlockSize != 0) return std::nullopt;
  const KeyIv keyIv = DeriveKeyIv(password);
  CbcDecryption cbc(keyIv);  // the one step that can run out of memory

  // The last block alone first, from the last two ciphertext blocks (or the
  // only one), and its padding checked without a branch.
  std::uint8_t tail[2 * aesBlockSize];
  const std::size_t tailBlocks = cipherLen > aesBlockSize ? 2 : 1;
  HexDecodeTo(hex.substr(2 * (cipherLen - tailBlocks * aesBlockSize)), tail);
  // Decrypted where the padding check reads it, and not copied: a copy can
  // leave the block in a register spilled to the stack.
  std::uint8_t tailPlain[2 * aesBlockSize];
  cbc.DecryptLast(tail, tailBlocks, tailPlain);
  const std::ptrdiff_t plainLen =
      UnpaddedLength(tailPlain + (tailBlocks - 1) * aesBlockSize, cipherLen, maxTextLength);
  Wipe(tailPlain, sizeof(tailPlain));

  // Whether the padding holds becomes known here, in the result, and
  // nowhere before. Either way the whole text is decoded and decrypted: in
  // place when the padding holds; otherwise through scratch memory, leaving
  // the text as it was, at the same cost.
  const bool valid = plainLen >= 0;
  cbc.DecryptHex(hex, valid ? reinterpret_cast<std::uint8_t*>(text.data()) : nullptr);
  if (!valid) return std::nullopt;
  return static_cast<std::size_t>(plainLen);
}

}  // namespace vorelin
