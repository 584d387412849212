// SPDX-License-Identifier: MIT
// Texts of fields separated by one delimiter character.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorelin {

// Calls visit(piece) for each of the first `limit` pieces between delimiters,
// in order, without looking further into the text: k delimiters give k + 1
// pieces, empty ones included, and the empty text one empty piece. A zero
// delimiter matches nothing. The pieces view into text. Returns how many were
// visited.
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

// A name=value field: the name is piece 0 and the value piece 1 at '=', so the
// value ends at a second '='. A field without '=' has an empty value.
struct NameValue {
  std::string_view name;
  std::string_view value;
};
NameValue SplitNameValue(std::string_view field);

}  // namespace vorelin
