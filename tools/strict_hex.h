// SPDX-License-Identifier: MIT
// The tool's reading of hex text, stricter than the library's: the library
// decodes any text leniently, as hosts rely on, while the tool refuses what
// is not a ciphertext before handing it over.
#pragma once

#include <string>
#include <string_view>

namespace vorelin_cli {

// Removes the white space (space, tab, line breaks) from hex in place, so
// wrapped hex reads as one text. Throws Failure naming `what` when a
// character is neither a hex digit nor white space (with the character and
// its byte offset), when no digit is left, or when the digits are an odd
// number or not whole 16-byte blocks.
void RequireCiphertextHex(std::string& hex, std::string_view what);

// Removes white space in place and throws Failure naming `what` unless
// exactly `digits` hex digits are left.
void RequireHexOfLength(std::string& hex, std::size_t digits, std::string_view what);

// A byte for a message: 'c' when printable ASCII, else "byte 0xNN".
std::string ShownByte(unsigned char byte);

}  // namespace vorelin_cli
