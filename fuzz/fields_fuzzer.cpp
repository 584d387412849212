// SPDX-License-Identifier: MIT
// Field splitting on any text with any delimiter, the zero byte included.
// Input: delimiter, how many pieces SplitFirst takes, the index GetField asks
// for, then the text.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "codec/fields.h"
#include "fuzz_support.h"

using namespace vorelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const auto delimiter = static_cast<char>(input.Byte());
  const std::size_t firstCount = input.Byte() % 24;
  const std::size_t index = input.Byte();
  const std::string_view text = input.Rest();

  const std::vector<std::string_view> pieces = SplitText(text, delimiter);
  const auto delimiters =
      delimiter == '\0' ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter));
  FUZZ_CHECK(pieces.size() == delimiters + 1);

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

  // SplitFirst gives the same first pieces, and no more than it was asked for.
  std::array<std::string_view, 24> first{};
  const std::size_t found = SplitFirst(text, delimiter, std::span(first.data(), firstCount));
  FUZZ_CHECK(found == std::min(firstCount, pieces.size()));
  for (std::size_t i = 0; i < found; ++i) FUZZ_CHECK(first[i] == pieces[i]);

  // GetField reads a zero-terminated text: up to the first zero byte.
  const std::string cText(text.substr(0, text.find('\0')));
  const std::vector<std::string_view> cPieces = SplitText(cText, delimiter);
  const std::string before = "unchanged\x01";
  std::string out = before;
  const bool got = GetField(out, cText.c_str(), index, delimiter);
  FUZZ_CHECK(got == (index < cPieces.size()));
  FUZZ_CHECK(got ? out == cPieces[index] : out == before);
  FUZZ_CHECK(!GetField(out, nullptr, 0, delimiter));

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
