// SPDX-License-Identifier: MIT
#include "cipher/cbc_engine.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "cipher/openssl_use.h"

namespace vorelin {
namespace {

// A context is one use of OpenSSL, from before it is made until it is freed.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const {
    EVP_CIPHER_CTX_free(ctx);  // also wipes the key schedule
    LeaveOpenSsl();
  }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A CBC context with OpenSSL's own padding off. For valid arguments the only
// way EVP fails is running out of memory; while the process exits, the
// context is refused before anything is written and fails the same way.
CipherCtx MakeCbcContext(const KeyIv& keyIv, int encrypt) {
  if (!EnterOpenSsl()) throw std::bad_alloc();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    LeaveOpenSsl();
    throw std::bad_alloc();
  }
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyIv.key.data(), keyIv.iv.data(),
                        encrypt) != 1) {
    throw std::bad_alloc();
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return ctx;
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

}  // namespace

void CbcEncrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  Feed(MakeCbcContext(keyIv, 1).get(), in, length, out);
}

void CbcDecrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  Feed(MakeCbcContext(keyIv, 0).get(), in, length, out);
}

std::size_t EncryptPadded(std::string_view password, const std::uint8_t* plain, std::size_t length,
                          std::uint8_t* out) {
  const KeyIv keyIv = DeriveKeyIv(password);
  const std::size_t whole = length - length % aesBlockSize;
  const std::size_t total = PaddedSize(length);
  // Whole blocks go straight from plain; only the last, padded block is formed apart.
  std::uint8_t last[aesBlockSize];
  const std::size_t tail = length - whole;
  if (tail != 0) std::memcpy(last, plain + whole, tail);
  std::memset(last + tail, static_cast<int>(total - length), aesBlockSize - tail);

  const CipherCtx ctx = MakeCbcContext(keyIv, 1);
  Feed(ctx.get(), plain, whole, out);
  Feed(ctx.get(), last, aesBlockSize, out + whole);
  OPENSSL_cleanse(last, sizeof(last));
  return total;
}

std::ptrdiff_t UnpaddedLength(const std::uint8_t* lastBlock, std::size_t length) {
  const std::uint8_t pad = lastBlock[aesBlockSize - 1];
  if (pad == 0) return static_cast<std::ptrdiff_t>(length);
  if (pad > aesBlockSize) return -1;
  for (std::size_t i = aesBlockSize - pad; i < aesBlockSize; ++i) {
    if (lastBlock[i] != pad) return -1;
  }
  return static_cast<std::ptrdiff_t>(length - pad);
}

CbcDecryption::CbcDecryption(const KeyIv& keyIv) : ctx_(MakeCbcContext(keyIv, 0).release()), iv_(keyIv.iv) {}

CbcDecryption::~CbcDecryption() {
  CipherCtxFree()(ctx_);
  // Holds the IV XOR a public block until DecryptAll runs, which it does not
  // when the padding check fails.
  OPENSSL_cleanse(firstBlockFix_.data(), firstBlockFix_.size());
}

void CbcDecryption::DecryptLast(const std::uint8_t* tail, std::size_t tailBlocks, std::uint8_t* lastPlain) {
  // Decrypting the last two blocks from the IV gets the last one right (CBC
  // chains on the ciphertext alone) and leaves the context chained on the
  // last block. Setting the IV back would cost more than the one block
  // decrypted here, so DecryptAll corrects its first block instead.
  std::uint8_t plain[2 * aesBlockSize];
  const std::size_t length = tailBlocks * aesBlockSize;
  Feed(ctx_, tail, length, plain);
  std::memcpy(lastPlain, plain + length - aesBlockSize, aesBlockSize);
  OPENSSL_cleanse(plain, sizeof(plain));
  const std::uint8_t* last = tail + length - aesBlockSize;
  for (std::size_t i = 0; i < aesBlockSize; ++i) {
    firstBlockFix_[i] = static_cast<std::uint8_t>(iv_.bytes[i] ^ last[i]);
  }
}

void CbcDecryption::DecryptAll(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  Feed(ctx_, in, length, out);
  if (length == 0) return;
  for (std::size_t i = 0; i < aesBlockSize; ++i) out[i] ^= firstBlockFix_[i];
  firstBlockFix_.fill(0);
}

std::ptrdiff_t DecryptPadded(std::string_view password, const std::uint8_t* cipher,
                             std::size_t length, std::uint8_t* out) {
  if (length == 0 || length % aesBlockSize != 0) return -1;
  CbcDecrypt(DeriveKeyIv(password), cipher, length, out);
  return UnpaddedLength(out + length - aesBlockSize, length);
}

}  // namespace vorelin
