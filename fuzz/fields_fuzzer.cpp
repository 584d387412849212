// SPDX-License-Identifier: MIT
// Field splitting as the record parser does it, on any text with any
// delimiter, the zero byte included. Input: delimiter, the limit of a first
// split, the index of a piece to reach alone, then the text.
#include <algorithm>
#include <string>
#include <vector>

#include "codec/fields.h"
#include "fuzz_support.h"

using namespace vorelin;

namespace {

std::vector<std::string_view> First(std::string_view text, char delimiter, std::size_t limit,
                                    std::size_t& reported) {
  std::vector<std::string_view> pieces;
  reported = ForEachFirst(text, delimiter, limit, [&](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const auto delimiter = static_cast<char>(input.Byte());
  const std::size_t firstCount = input.Byte() % 24;
  const std::size_t index = input.Byte();
  const std::string_view text = input.Rest();

  std::size_t reported = 0;
  const std::vector<std::string_view> pieces = First(text, delimiter, static_cast<std::size_t>(-1), reported);
  const auto delimiters =
      delimiter == '\0' ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter));
  FUZZ_CHECK(pieces.size() == delimiters + 1);
  FUZZ_CHECK(reported == pieces.size());

  // The pieces joined with the delimiter give the text back, and each one is
  // a view into the text itself, free of delimiters.
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) joined += delimiter;
    joined.append(pieces[i]);
    FUZZ_CHECK(pieces[i].empty() || (pieces[i].data() >= text.data() &&
                                     pieces[i].data() + pieces[i].size() <= text.data() + text.size()));
    FUZZ_CHECK(delimiter == '\0' || pieces[i].find(delimiter) == std::string_view::npos);
  }
  FUZZ_CHECK(joined == text);

  // A limit gives the same first pieces, and no more than it allows.
  const std::vector<std::string_view> first = First(text, delimiter, firstCount, reported);
  FUZZ_CHECK(first.size() == std::min(firstCount, pieces.size()) && reported == first.size());
  for (std::size_t i = 0; i < first.size(); ++i) FUZZ_CHECK(first[i] == pieces[i]);

  // Piece `index` is the last one visited with a limit of index + 1.
  const std::vector<std::string_view> upTo = First(text, delimiter, index + 1, reported);
  FUZZ_CHECK((index < pieces.size()) == (upTo.size() == index + 1));
  if (index < pieces.size()) FUZZ_CHECK(upTo.back() == pieces[index]);

  // A name=value field: the name up to the first '=', the value on to the next one.
  const NameValue nameValue = SplitNameValue(text);
  const std::size_t eq = text.find('=');
  FUZZ_CHECK(nameValue.name == text.substr(0, eq));
  if (eq == std::string_view::npos) {
    FUZZ_CHECK(nameValue.value.empty());
  } else {
    const std::string_view after = text.substr(eq + 1);
    FUZZ_CHECK(nameValue.value == after.substr(0, after.find('=')));
  }
  return 0;
}
