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
// tab as \n, \r, \t, every other control character (C0, DEL, C1) and every
// byte that is not part of well-formed UTF-8 as \xNN (lowercase, one per
// byte). Other UTF-8 characters are kept.
std::string EscapeText(std::string_view text);

// Lowercase hex of the bytes.
std::string HexOf(std::string_view bytes);

}  // namespace vorelin_cli
