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

// Calls visit(piece) for each of the first `limit` pieces of text, in order,
// as SplitText would give them, without looking further into the text or
// keeping the pieces. Returns how many were visited.
template <typename Visit>
std::size_t ForEachFirst(std::string_view text, char delimiter, std::size_t limit, Visit&& visit) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (count < limit) {
    const std::size_t q = delimiter == '\0' ? std::string_view::npos : text.find(delimiter, pos);
    ++count;
    if (q == std::string_view::npos) {
      visit(text.substr(pos));
      break;
    }
    visit(text.substr(pos, q - pos));
    pos = q + 1;
  }
  return count;
}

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
