// SPDX-License-Identifier: MIT
#include "escape.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "format_characters.h"

namespace vorelin_cli {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&text](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t first = byte(i);
  if (first < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xbf;
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    if (first == 0xe0) low = 0xa0;   // overlong
    if (first == 0xed) high = 0x9f;  // surrogates
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    if (first == 0xf0) low = 0x90;   // overlong
    if (first == 0xf4) high = 0x8f;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) {
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) {
    return 0;
  }
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) {
      return 0;
    }
  }
  return length;
}

// The code point of the well-formed sequence of `length` bytes at text[i].
char32_t CodePoint(std::string_view text, std::size_t i, std::size_t length) {
  static constexpr std::uint8_t leadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t point = static_cast<std::uint8_t>(text[i]) & leadMask[length];
  for (std::size_t k = 1; k < length; ++k) {
    point = (point << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3f);
  }
  return point;
}

// Unicode's format characters (Cf: the bidirectional controls, which can
// reorder what a terminal shows, zero-width characters, the soft hyphen, tag
// characters) and its line and paragraph separators (Zl, Zp), which end a line
// for readers that split on Unicode line ends. Escaped like the control
// characters, so that a value can neither forge another line nor hide what it
// holds.
bool IsFormatCharacter(char32_t point) {
  const auto after = std::upper_bound(formatCharacters.begin(), formatCharacters.end(), point,
                                      [](char32_t p, const FormatRange& range) { return p < range.low; });
  return after != formatCharacters.begin() && point <= std::prev(after)->high;
}

void AppendHexByte(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += hexDigits[byte >> 4];
  out += hexDigits[byte & 0x0f];
}

// \uXXXX, lowercase, for one UTF-16 code unit.
void AppendUnicodeEscape(std::string& out, char32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += hexDigits[(unit >> shift) & 0x0f];
  }
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) {
      AppendHexByte(out, c);
      ++i;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            AppendHexByte(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
    } else if ((length == 2 && c == 0xc2 && static_cast<std::uint8_t>(text[i + 1]) < 0xa0) ||
               IsFormatCharacter(CodePoint(text, i, length))) {
      // U+0080 to U+009F, the C1 controls, and the format characters.
      for (std::size_t k = 0; k < length; ++k) {
        AppendHexByte(out, static_cast<std::uint8_t>(text[i + k]));
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string WithFormatCharactersEscaped(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const std::size_t length = SequenceLength(json, i);
    const char32_t point = length > 1 ? CodePoint(json, i, length) : 0;
    if (length > 1 && IsFormatCharacter(point)) {
      if (point > 0xffff) {
        AppendUnicodeEscape(out, 0xd800 + ((point - 0x10000) >> 10));
        AppendUnicodeEscape(out, 0xdc00 + ((point - 0x10000) & 0x3ff));
      } else {
        AppendUnicodeEscape(out, point);
      }
      i += length;
    } else {
      const std::size_t taken = length == 0 ? 1 : length;
      out.append(json.substr(i, taken));
      i += taken;
    }
  }
  return out;
}

void EscapeFormatCharactersFrom(std::string& json, std::size_t from) {
  for (std::size_t i = from; i < json.size();) {
    const std::size_t length = SequenceLength(json, i);
    if (length > 1 && IsFormatCharacter(CodePoint(json, i, length))) {
      std::string rest = WithFormatCharactersEscaped(std::string_view(json).substr(i));
      json.resize(i);
      json += rest;
      return;
    }
    i += length == 0 ? 1 : length;
  }
}

std::string HexOf(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char b : bytes) {
    const auto c = static_cast<std::uint8_t>(b);
    out += hexDigits[c >> 4];
    out += hexDigits[c & 0x0f];
  }
  return out;
}

}  // namespace vorelin_cli
