// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/fields.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

using namespace std::string_literals;
using Pieces = std::vector<std::string>;

constexpr std::size_t noLimit = static_cast<std::size_t>(-1);

// The first `limit` pieces as ForEachFirst visits them, and how many it reports.
Pieces First(std::string_view text, char delimiter, std::size_t limit = noLimit,
             std::size_t* reported = nullptr) {
  Pieces pieces;
  const std::size_t count =
      ForEachFirst(text, delimiter, limit, [&](std::string_view piece) { pieces.emplace_back(piece); });
  if (reported != nullptr) *reported = count;
  return pieces;
}

// Every piece, split character by character: shares nothing with ForEachFirst.
Pieces PlainSplit(std::string_view text, char delimiter) {
  Pieces pieces(1);
  for (const char ch : text) {
    if (delimiter != '\0' && ch == delimiter) {
      pieces.emplace_back();
    } else {
      pieces.back() += ch;
    }
  }
  return pieces;
}

TEST(ForEachFirstTest, Table) {
  struct Case {
    std::string text;
    char delimiter;
    Pieces pieces;
  } const cases[] = {
      {"", ',', {""}},
      {"a", ',', {"a"}},
      {",", ',', {"", ""}},
      {",a", ',', {"", "a"}},
      {"a,", ',', {"a", ""}},
      {"a,,b", ',', {"a", "", "b"}},
      {",,,", ',', {"", "", "", ""}},
      {"ab,cd,ef", ',', {"ab", "cd", "ef"}},
      {"name", '=', {"name"}},
      {"x=1=2", '=', {"x", "1", "2"}},
      {"a,b=c", '=', {"a,b", "c"}},
      // A zero delimiter matches nothing, not even a zero byte in the text.
      {"a,b", '\0', {"a,b"}},
      {"a\0b"s, '\0', {"a\0b"s}},
      {"", '\0', {""}},
      // Any byte may delimit.
      {"a\xff"
       "b",
       '\xff',
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    std::size_t reported = 0;
    EXPECT_EQ(First(c.text, c.delimiter, noLimit, &reported), c.pieces) << "text \"" << c.text << "\"";
    EXPECT_EQ(reported, c.pieces.size()) << "text \"" << c.text << "\"";
  }
}

TEST(ForEachFirstTest, StopsAtTheLimit) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    Pieces pieces;
  } const cases[] = {
      {"a,,b", 0, {}},
      {"a,,b", 1, {"a"}},
      {"a,,b", 2, {"a", ""}},
      {"a,,b", 3, {"a", "", "b"}},
      {"a,,b", 4, {"a", "", "b"}},
      {"a,", 1, {"a"}},
      {"a,", 2, {"a", ""}},
      {"", 5, {""}},
  };
  for (const auto& c : cases) {
    std::size_t reported = 0;
    EXPECT_EQ(First(c.text, ',', c.limit, &reported), c.pieces) << c.text << " limit " << c.limit;
    EXPECT_EQ(reported, c.pieces.size()) << c.text << " limit " << c.limit;
  }
}

TEST(ForEachFirstTest, PiecesViewIntoTheText) {
  const std::string text = "ab,,cd";
  std::vector<const char*> starts;
  ForEachFirst(text, ',', noLimit, [&](std::string_view piece) { starts.push_back(piece.data()); });
  EXPECT_EQ(starts, (std::vector<const char*>{text.data(), text.data() + 3, text.data() + 4}));
}

// Every limit against the plain splitter on random texts, including when the
// limit is reached exactly at a delimiter or runs past the last piece.
TEST(ForEachFirstTest, AgreesWithAPlainSplitOnRandomTexts) {
  auto rng = SeededRng();
  static constexpr char alphabet[] = {',', ',', ',', '=', 'a', 'b', '\0', ' '};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 1);
  std::uniform_int_distribution<std::size_t> length(0, 48);
  static constexpr char delimiters[] = {',', '=', '\0', 'a'};
  for (int round = 0; round < 2000; ++round) {
    std::string text(length(rng), ' ');
    for (char& ch : text) ch = alphabet[pick(rng)];
    for (const char delimiter : delimiters) {
      const Pieces all = PlainSplit(text, delimiter);
      for (std::size_t limit : {0, 1, 2, 3, 5, 20, 64}) {
        std::size_t reported = 0;
        const Pieces got = First(text, delimiter, limit, &reported);
        const Pieces want(all.begin(),
                          all.begin() + static_cast<std::ptrdiff_t>(std::min(limit, all.size())));
        ASSERT_EQ(got, want) << "round " << round << " limit " << limit;
        ASSERT_EQ(reported, want.size()) << "round " << round << " limit " << limit;
      }
    }
  }
}

TEST(SplitNameValueTest, Table) {
  struct Case {
    std::string_view field;
    std::string_view name;
    std::string_view value;
  } const cases[] = {
      {"a=b", "a", "b"},         {"name", "name", ""},  {"a=", "a", ""}, {"=b", "", "b"},
      {"a=b=c", "a", "b"},       {"a==b", "a", ""},     {"", "", ""},    {"=", "", ""},
      {"a b=c d", "a b", "c d"}, {"x=1=2=3", "x", "1"},
  };
  for (const auto& c : cases) {
    const NameValue nv = SplitNameValue(c.field);
    // A field without '=' and one with nothing after it look the same here: "name" and "a=" both
    // give an empty value. A second '=' ends the value, so "x=1=2=3" gives "1".
    EXPECT_EQ(nv.name, c.name) << "field \"" << c.field << "\"";
    EXPECT_EQ(nv.value, c.value) << "field \"" << c.field << "\"";
  }
}

}  // namespace
}  // namespace vorelin::test
