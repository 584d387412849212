// SPDX-License-Identifier: MIT
// AES-256-CBC with PKCS#7 padding over OpenSSL's EVP interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/key_iv.h"

namespace vorelin {

inline constexpr std::size_t aesBlockSize = 16;

// The longest hex text or plaintext the whole operations below produce: the
// exports report lengths as 32-bit results.
inline constexpr std::size_t maxTextLength = 0x7fffffff;

// Padded length of a plaintext: the next multiple of 16 strictly above length.
constexpr std::size_t PaddedSize(std::size_t length) { return (length / aesBlockSize + 1) * aesBlockSize; }

// Raw CBC over whole blocks (length a multiple of 16), one pass, no padding.
// out may equal in. Throws std::bad_alloc when OpenSSL cannot allocate.
void CbcEncrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out);
void CbcDecrypt(const KeyIv& keyIv, const std::uint8_t* in, std::size_t length, std::uint8_t* out);

// Encrypts length bytes with PKCS#7 padding; out holds PaddedSize(length)
// bytes. Returns that size. plain is only read.
std::size_t EncryptPadded(std::string_view password, const std::uint8_t* plain, std::size_t length,
                          std::uint8_t* out);

// The plaintext length of a decrypted ciphertext of cipherLength bytes
// (whole blocks, at least one), judged by its last block alone with the padding
// rules of DecryptPadded below; -1 when the padding fails or the plaintext
// would be longer than maxLength. Branch-free: how long it takes and which
// memory it reads do not depend on the block's bytes.
std::ptrdiff_t UnpaddedLength(const std::uint8_t* lastBlock, std::size_t cipherLength,
                              std::size_t maxLength = PTRDIFF_MAX);

// Decrypts a ciphertext of whole blocks into out (length bytes) and checks the
// padding: a last byte of 0 keeps every byte, 1 to 16 must be repeated that
// many times and is removed, anything else fails. Returns the plaintext length,
// or -1 for an empty ciphertext, a partial block (nothing written) or a failed
// padding check (the decrypted blocks stay in out).
std::ptrdiff_t DecryptPadded(std::string_view password, const std::uint8_t* cipher, std::size_t length,
                             std::uint8_t* out);

// Decodes the hex text (upper- or lowercase; other characters decode
// leniently) to out, HexDecodedSize(hex.size()) bytes, and decrypts it there
// when that is whole blocks, at least one: chunk by chunk, each decrypted
// while the cache still holds it. Returns the plaintext length as
// DecryptPadded does, or -1 when the bytes are not whole blocks (out then
// holds them undecrypted) or the padding fails (out holds the decrypted
// blocks). Throws std::bad_alloc when OpenSSL cannot allocate.
std::ptrdiff_t DecryptHexPadded(std::string_view password, std::string_view hex, std::uint8_t* out);

// Whole operations on hex text. Each throws std::bad_alloc when memory runs
// out, and then has written nothing.

// Encrypts plain with PKCS#7 padding and writes the ciphertext as lowercase
// hex and a zero byte to out. Returns the hex length, 2 * PaddedSize(plain
// size), or nothing, with out untouched, when out cannot hold the text and
// its zero byte or the text would be longer than maxTextLength. plain may
// overlap out.
std::optional<std::size_t> EncryptToHex(std::string_view password, std::span<const std::uint8_t> plain,
                                        std::span<char> out);

// Decrypts the hex text (upper- or lowercase; other characters decode
// leniently) in place: the decrypted blocks, padding included, replace the
// start of text, and the plaintext is text[0, n) for the returned n. Returns
// nothing, with text exactly as it was, when it is empty, does not decode to
// whole blocks, fails the padding check or would give more than
// maxTextLength bytes. A failure does the same cipher work as a success,
// and no branch or memory index depends on the decrypted bytes before the
// result is known; a short text's success then copies the plaintext into
// text, which a failure skips (3,675 against 3,503 cycles at 4,016 bytes).
std::optional<std::size_t> DecryptHexInPlace(std::string_view password, std::span<char> text);

}  // namespace vorelin
