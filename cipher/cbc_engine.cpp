// SPDX-License-Identifier: MIT
#include "cipher/cbc_engine.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace vorelin {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // also wipes the key schedule
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A CBC context with OpenSSL's own padding off. For valid arguments the only
// way EVP fails is running out of memory.
CipherCtx MakeCbcContext(const KeyIv& keyIv, int encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyIv.key.data(),
                                keyIv.iv.data(), encrypt) != 1) {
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

std::ptrdiff_t DecryptPadded(std::string_view password, const std::uint8_t* cipher,
                             std::size_t length, std::uint8_t* out) {
  if (length == 0 || length % aesBlockSize != 0) return -1;
  CbcDecrypt(DeriveKeyIv(password), cipher, length, out);
  const std::uint8_t pad = out[length - 1];
  if (pad == 0) return static_cast<std::ptrdiff_t>(length);
  if (pad > aesBlockSize) return -1;
  for (std::size_t i = length - pad; i < length; ++i) {
    if (out[i] != pad) return -1;
  }
  return static_cast<std::ptrdiff_t>(length - pad);
}

}  // namespace vorelin
