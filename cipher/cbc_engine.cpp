// SPDX-License-Identifier: MIT
#include "cipher/cbc_engine.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include <openssl/evp.h>

#include "cipher/key_iv.h"
#include "cipher/openssl_use.h"
#include "codec/hex.h"

namespace vorelin {
namespace {

// A keyed CBC context for one call; the engine pads by itself. For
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

// Runs whole blocks through the context, chaining on from the last call, and
// returns how many bytes EVP wrote. EVP takes int lengths: very large
// buffers go in chunks of whole blocks.
std::size_t Feed(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  constexpr std::size_t chunk = std::size_t{1} << 30;
  std::size_t total = 0;
  while (length != 0) {
    const std::size_t n = length < chunk ? length : chunk;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + total, &written, in, static_cast<int>(n)) != 1) throw std::bad_alloc();
    total += static_cast<std::size_t>(written);
    in += n;
    length -= n;
  }
  return total;
}

// A decryption through a context with OpenSSL's padding on, which keeps the
// last block of every update back, so output runs one block behind input.
// Padding stays on because turning it off costs each re-keying about 50 ns
// (docs/BENCHMARKS.md).
class Decryptor {
 public:
  explicit Decryptor(EVP_CIPHER_CTX* ctx) : ctx_(ctx) {}

  // Decrypts n bytes of whole blocks and writes the plaintext of every block
  // given so far but the last one, the block held back before coming first:
  // n - 16 bytes on the first call, n bytes after. in and out may be equal
  // only on the first call; otherwise they must not overlap.
  void Put(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    const std::size_t expected = held_ ? n : n - aesBlockSize;
    if (Feed(ctx_, in, n, out) != expected) throw std::bad_alloc();
    held_ = true;
  }

  // Writes the plaintext of the block held back (16 bytes) to out, by putting
  // a block of zeros, which is held back in its place: a block put next
  // chains on zeros, as on an IV of zeros, and comes out after the zero
  // block's own plaintext, which is of no use.
  void Flush(std::uint8_t* out) {
    static constexpr std::uint8_t zeros[aesBlockSize] = {};
    Put(zeros, aesBlockSize, out);
  }

 private:
  EVP_CIPHER_CTX* ctx_;
  bool held_ = false;
};

// Hex is decoded through a stack area of this size before it is decrypted:
// large enough that the cipher runs at full speed, small enough for the
// stack, and read while the cache still holds it.
constexpr std::size_t scratchSize = 4096;

// Decodes the hex text of whole blocks chunk by chunk and decrypts it, each
// chunk's plaintext written at out plus its offset minus the one block the
// decryptor holds back (which must be held when the first chunk is put at an
// offset other than 0). A null out sends every chunk's plaintext to a scratch
// area, wiped afterwards: the same cipher work, nothing kept.
void DecryptHexChunks(Decryptor& decryptor, std::string_view hex, std::size_t from, std::uint8_t* out) {
  const std::size_t length = HexDecodedSize(hex.size());
  alignas(16) std::uint8_t in[scratchSize];
  alignas(16) std::uint8_t discard[scratchSize];
  for (std::size_t done = from; done < length; done += scratchSize) {
    const std::size_t n = length - done < scratchSize ? length - done : scratchSize;
    HexDecodeTo(hex.substr(2 * done, 2 * n), in);
    decryptor.Put(in, n, out == nullptr ? discard : out + done - (done == 0 ? 0 : aesBlockSize));
  }
  if (out == nullptr) Wipe(discard, length - from < scratchSize ? length - from : scratchSize);
}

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

// Encrypts length bytes with PKCS#7 padding; out holds PaddedSize(length)
// bytes. Returns that size. plain is only read.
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

// The two places where DecryptHexInPlace branches on its padding check: the
// check's result, -1 or the plaintext length, is the call's result and
// public from there on. Each is a function of its own, kept out of line, so
// that the constant-time test excepts that one branch by its name and
// nothing else (tests/hardening/ct_exceptions.supp).

// A short text's plaintext, decrypted whole at plain, copied to out when the
// padding holds.
[[gnu::noinline]] std::optional<std::size_t> CopyIfPadded(std::ptrdiff_t plainLen, const std::uint8_t* plain,
                                                          std::size_t length, std::uint8_t* out) {
  if (plainLen < 0) return std::nullopt;
  std::memcpy(out, plain, length);
  return static_cast<std::size_t>(plainLen);
}

// A long text's blocks after the first, decrypted in place at out when the
// padding holds, otherwise through scratch memory with the same cipher work.
[[gnu::noinline]] std::optional<std::size_t> DecryptRestIfPadded(std::ptrdiff_t plainLen,
                                                                 Decryptor& decryptor, const KeyIv& keyIv,
                                                                 std::string_view hex, std::uint8_t* out) {
  if (plainLen < 0) {
    DecryptHexChunks(decryptor, hex, aesBlockSize, nullptr);
    std::uint8_t last[aesBlockSize];
    decryptor.Flush(last);
    Wipe(last, sizeof(last));
    return std::nullopt;
  }
  DecryptHexChunks(decryptor, hex, aesBlockSize, out);
  decryptor.Flush(out + HexDecodedSize(hex.size()) - aesBlockSize);
  ApplyIv(keyIv, out);
  return static_cast<std::size_t>(plainLen);
}

}  // namespace

std::ptrdiff_t DecryptHexPadded(std::string_view password, std::string_view hex, std::uint8_t* out) {
  const std::size_t length = HexDecodedSize(hex.size());
  if (length == 0 || length % aesBlockSize != 0) {
    HexDecodeTo(hex, out);
    return -1;
  }
  const KeyIv keyIv = DeriveKeyIv(password);
  const CbcContext ctx(keyIv, 0);
  Decryptor decryptor(ctx.get());
  DecryptHexChunks(decryptor, hex, 0, out);
  decryptor.Flush(out + length - aesBlockSize);
  ApplyIv(keyIv, out);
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
  const CbcContext ctx(keyIv, 0);  // the one step that can run out of memory
  Decryptor decryptor(ctx.get());
  auto* bytes = reinterpret_cast<std::uint8_t*>(text.data());

  if (cipherLen <= scratchSize) {
    // A short text is decrypted whole on the stack, and its padding checked
    // without a branch; only then, and only when it holds, is it copied into
    // the text (a success costs 3,675 against a failure's 3,503 cycles at
    // 4,016 bytes).
    alignas(16) std::uint8_t plain[scratchSize];
    HexDecodeTo(hex, plain);
    decryptor.Put(plain, cipherLen, plain);
    decryptor.Flush(plain + cipherLen - aesBlockSize);
    ApplyIv(keyIv, plain);
    const auto plainLen =
        CopyIfPadded(UnpaddedLength(plain + cipherLen - aesBlockSize, cipherLen, maxTextLength), plain,
                     cipherLen, bytes);
    Wipe(plain, cipherLen);
    return plainLen;
  }

  // A long one: its last block alone first, from the last two ciphertext
  // blocks (CBC chains on the ciphertext alone), and the padding checked
  // without a branch. Decrypted where the check reads it, and not copied: a
  // copy can leave the block in a register spilled to the stack.
  std::uint8_t tail[2 * aesBlockSize];
  HexDecodeTo(hex.substr(2 * (cipherLen - sizeof(tail))), tail);
  std::uint8_t tailPlain[2 * aesBlockSize];
  decryptor.Put(tail, sizeof(tail), tailPlain);
  decryptor.Flush(tailPlain + aesBlockSize);
  const std::ptrdiff_t plainLen = UnpaddedLength(tailPlain + aesBlockSize, cipherLen, maxTextLength);
  Wipe(tailPlain, sizeof(tailPlain));

  // Whether the padding holds becomes known in DecryptRestIfPadded, and
  // nowhere before. Either way the whole text is decoded and decrypted: in
  // place when the padding holds (each chunk's plaintext lands on hex that
  // has been read); otherwise through scratch memory, leaving the text as it
  // was, with the same cipher work. The first block goes in alone, to take
  // out the plaintext of the zero block the decryptor holds; the blocks after
  // it then come out in place.
  std::uint8_t first[aesBlockSize];
  std::uint8_t unused[aesBlockSize];
  HexDecodeTo(hex.substr(0, 2 * aesBlockSize), first);
  decryptor.Put(first, aesBlockSize, unused);
  Wipe(unused, sizeof(unused));
  return DecryptRestIfPadded(plainLen, decryptor, keyIv, hex, bytes);
}

}  // namespace vorelin
