// SPDX-License-Identifier: MIT
// AES-256-CBC with PKCS#7 padding over OpenSSL's EVP interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Decrypts a ciphertext of whole blocks into out (length bytes) and checks the
// padding: a last byte of 0 keeps every byte, 1 to 16 must be repeated that
// many times and is removed, anything else fails. Returns the plaintext length,
// or -1 for an empty ciphertext, a partial block (nothing written) or a failed
// padding check (the decrypted blocks stay in out).
std::ptrdiff_t DecryptPadded(std::string_view password, const std::uint8_t* cipher,
                             std::size_t length, std::uint8_t* out);

}  // namespace vorelin
