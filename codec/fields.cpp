// SPDX-License-Identifier: MIT
#include "codec/fields.h"

#include <cstring>

namespace vorelin {

// Cuts text at a delimiter into views, which last only as long as the text; GetField alone copies
// its piece out.
std::vector<std::string_view> SplitText(std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  if (delimiter != '\0') {
    for (std::size_t q = text.find(delimiter); q != std::string_view::npos; q = text.find(delimiter, pos)) {
      pieces.push_back(text.substr(pos, q - pos));
      pos = q + 1;
    }
  }
  // The rest is the last piece: for "a," pos is 2, the text's size, where substr gives an empty
  // view.
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::size_t SplitFirst(std::string_view text, char delimiter, std::span<std::string_view> pieces) {
  std::size_t count = 0;
  // The span's size is the limit, so count stays inside it; an empty span gives 0.
  return ForEachFirst(text, delimiter, pieces.size(),
                      [&](std::string_view piece) { pieces[count++] = piece; });
}

bool GetField(std::string& out, const char* text, std::size_t index, char delimiter) {
  if (text == nullptr) return false;
  const std::vector<std::string_view> pieces = SplitText(std::string_view(text), delimiter);
  if (index >= pieces.size()) return false;
  out.assign(pieces[index]);
  return true;
}

NameValue SplitNameValue(std::string_view field) {
  const std::size_t eq = field.find('=');
  if (eq == std::string_view::npos) return {field, {}};
  std::string_view value = field.substr(eq + 1);
  // "a=b=c" gives "b"; with no second '=', find returns npos and substr keeps everything.
  return {field.substr(0, eq), value.substr(0, value.find('='))};
}

}  // namespace vorelin
