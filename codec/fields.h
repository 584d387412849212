// SPDX-License-Identifier: MIT
// Texts of fields separated by one delimiter character.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorelin {

// The pieces between delimiters, empty ones included: k delimiters give k + 1
// pieces, and the empty text gives one empty piece. A zero delimiter matches
// nothing. The pieces view into text.
std::vector<std::string_view> SplitText(std::string_view text, char delimiter);

// The first pieces.size() pieces of text, as SplitText would give them, without
// looking further into the text. Returns how many were found.
std::size_t SplitFirst(std::string_view text, char delimiter, std::span<std::string_view> pieces);

// Piece `index` of the zero-terminated text. Returns false, leaving out as it
// was, when text is null or has fewer pieces.
bool GetField(std::string& out, const char* text, std::size_t index, char delimiter);

// A name=value field: the name is piece 0 and the value piece 1 at '=', so the
// value ends at a second '='. A field without '=' has an empty value.
struct NameValue {
  std::string_view name;
  std::string_view value;
};
NameValue SplitNameValue(std::string_view field);

}  // namespace vorelin
