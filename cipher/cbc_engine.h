// SPDX-License-Identifier: MIT
// AES-256-CBC with PKCS#7 padding over OpenSSL's EVP interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <openssl/types.h>

#include "cipher/key_iv.h"

namespace vorelin {

inline constexpr std::size_t aesBlockSize = 16;

// Padded length of a plaintext: the next multiple of 16 strictly above length.
constexpr std::size_t PaddedSize(std::size_t length) {
  return (length / aesBlockSize + 1) * aesBlockSize;
}

// Raw CBC over whole blocks (length a multiple of 16), one pass, no padding.
// out may equal in. Throws std::bad_alloc when OpenSSL cannot allocate.
void CbcEncrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out);
void CbcDecrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out);

// Encrypts length bytes with PKCS#7 padding; out holds PaddedSize(length)
// bytes. Returns that size. plain is only read.
std::size_t EncryptPadded(std::string_view password, const std::uint8_t* plain, std::size_t length,
                          std::uint8_t* out);

// The plaintext length of a decrypted ciphertext of length bytes (whole
// blocks, at least one), judged by its last block alone with the padding
// rules of DecryptPadded below; -1 when the padding fails or the plaintext
// would be longer than maxLength. Branch-free: how long it takes and which
// memory it reads do not depend on the block's bytes.
std::ptrdiff_t UnpaddedLength(const std::uint8_t* lastBlock, std::size_t length,
                              std::size_t maxLength = PTRDIFF_MAX);

// One CBC decryption under one key, for callers that decrypt the last block
// on its own first (to check the padding before anything of theirs changes)
// and then the whole ciphertext from its hex text: construct, DecryptLast,
// then DecryptHex, each once. Throws std::bad_alloc when OpenSSL cannot
// allocate; once constructed, nothing here allocates or fails.
class CbcDecryption {
 public:
  // The scratch area of a decryption that must leave its text untouched:
  // large enough that the cipher runs at full speed on it, small enough for
  // the stack.
  static constexpr std::size_t scratchSize = 8192;

  explicit CbcDecryption(const KeyIv& keyIv);
  ~CbcDecryption();
  CbcDecryption(const CbcDecryption&) = delete;
  CbcDecryption& operator=(const CbcDecryption&) = delete;

  // The plaintext of a ciphertext's last block, from its last two blocks
  // (tailBlocks 2) or, for a ciphertext of one block, that block (tailBlocks 1).
  void DecryptLast(const std::uint8_t* tail, std::size_t tailBlocks, std::uint8_t* lastPlain);
  // Decodes the hex text of the whole ciphertext (HexDecodedSize(hex.size())
  // bytes, whole blocks) and decrypts it from its first block into out, which
  // may be hex.data(). With out null the same decoding and decryption run in
  // chunks through a scratch area on the stack, wiped afterwards: the same
  // work, with nothing written and nothing left behind.
  void DecryptHex(std::string_view hex, std::uint8_t* out);

 private:
  void FixFirstBlock(std::uint8_t* first);

  evp_cipher_ctx_st* ctx_;
  SecretBytes<aesBlockSize> iv_;
  // XOR of the IV and the block the context chains on now: what a pass from
  // the first block must add to its first plaintext block.
  std::array<std::uint8_t, aesBlockSize> firstBlockFix_{};
};

// Decrypts a ciphertext of whole blocks into out (length bytes) and checks the
// padding: a last byte of 0 keeps every byte, 1 to 16 must be repeated that
// many times and is removed, anything else fails. Returns the plaintext length,
// or -1 for an empty ciphertext, a partial block (nothing written) or a failed
// padding check (the decrypted blocks stay in out).
std::ptrdiff_t DecryptPadded(std::string_view password, const std::uint8_t* cipher,
                             std::size_t length, std::uint8_t* out);

}  // namespace vorelin
