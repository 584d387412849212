// SPDX-License-Identifier: MIT
// AES-256-CBC with PKCS#7 padding over OpenSSL's EVP interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/padding.h"

namespace vorelin {

// The longest hex text or plaintext the whole operations below produce: the
// exports report lengths as 32-bit results.
inline constexpr std::size_t maxTextLength = 0x7fffffff;

// Decodes the hex text (upper- or lowercase; other characters decode
// leniently) to out, HexDecodedSize(hex.size()) bytes, and decrypts it there
// when that is whole blocks, at least one: chunk by chunk, each decrypted
// while the cache still holds it. Returns the plaintext length
// (UnpaddedLength), or -1 when the bytes are not whole blocks (out then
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
