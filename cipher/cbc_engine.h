// SPDX-License-Identifier: MIT
// AES-256-CBC with PKCS#7 padding over OpenSSL's EVP interface, on hex text.
// Each operation throws std::bad_alloc when OpenSSL cannot allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/padding.h"

namespace vorelin {

// The longest hex text or plaintext an operation gives: the exports report
// lengths as 32-bit results.
inline constexpr std::size_t maxTextLength = 0x7fffffff;

// Decodes hex (leniently) to out, HexDecodedSize(hex.size()) bytes, and
// decrypts it there when it is whole blocks. The plaintext length, or -1 when
// it is not whole blocks (out holds them undecrypted) or the padding fails
// (out holds the decrypted blocks).
std::ptrdiff_t DecryptHexPadded(std::string_view password, std::string_view hex, std::uint8_t* out);

// Writes the padded ciphertext as lowercase hex and a zero byte to out, and
// returns its length, 2 * PaddedSize(plain.size()). Nothing, out untouched,
// when out cannot hold it or it exceeds maxTextLength. plain may overlap out.
std::optional<std::size_t> EncryptToHex(std::string_view password, std::span<const std::uint8_t> plain,
                                        std::span<char> out);

// Decrypts the hex text in place: the plaintext is text[0, n) for the
// returned n. Nothing, text exactly as it was, when it is empty, not whole
// blocks, badly padded or over maxTextLength; no branch or memory index
// depends on the decrypted bytes before the result is known.
std::optional<std::size_t> DecryptHexInPlace(std::string_view password, std::span<char> text);

}  // namespace vorelin
