// SPDX-License-Identifier: MIT
// Text for a reader or a script that cannot be mistaken for more lines or
// other fields, and that gives back the exact bytes.
#pragma once

#include <string>
#include <string_view>

namespace vorelin_cli {

// True when text is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// text on one line, C-style: backslash as \\, line feed, carriage return and
// tab as \n, \r, \t, every other control character (C0, DEL, C1), every
// character of Unicode's categories Cf, Zl and Zp (format characters such as
// the bidirectional controls, U+200B and U+FEFF; U+2028 and U+2029; the table
// in format_characters.h) and every byte that is not part of well-formed UTF-8
// as \xNN (lowercase, one per byte). Other UTF-8 characters are kept.
std::string EscapeText(std::string_view text);

// A JSON text as a serializer wrote it, with every character of categories Cf,
// Zl and Zp given as \uXXXX (a surrogate pair above U+FFFF). Such characters
// can only stand inside strings, where the escape means the same character.
std::string WithFormatCharactersEscaped(std::string_view json);

// The same for the part of json from `from` on, in place: no copy is made
// when that part holds none of those characters.
void EscapeFormatCharactersFrom(std::string& json, std::size_t from);

// Lowercase hex of the bytes.
std::string HexOf(std::string_view bytes);

}  // namespace vorelin_cli
