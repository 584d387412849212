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
// tab as \n, \r, \t, every other control character (C0, DEL, C1), the
// Unicode line and paragraph separators (U+2028, U+2029), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and
// every byte that is not part of well-formed UTF-8 as \xNN (lowercase, one
// per byte). Other UTF-8 characters are kept.
std::string EscapeText(std::string_view text);

// Lowercase hex of the bytes.
std::string HexOf(std::string_view bytes);

}  // namespace vorelin_cli
