// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/fields.h"
#include "support/openssl_oracle.h"

namespace vorelin::test {
namespace {

using namespace std::string_literals;
using Pieces = std::vector<std::string>;

// Checks the splitting functions against tables and against each other. SplitText is pinned by a
// table first and then serves as the reference for SplitFirst on random texts, while GetField and
// SplitNameValue have tables of their own. Strings copies views into owned strings so that a table
// row can compare contents. Where the place in the text matters as well, the tests compare data
// pointers, which also tells one empty piece from another.
Pieces Strings(const std::vector<std::string_view>& views) { return Pieces(views.begin(), views.end()); }

TEST(SplitTextTest, Table) {
  struct Case {
    // Owned text keeps embedded zero bytes and outlives the views SplitText returns into it.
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
    // A text with n delimiters gives n + 1 pieces: ",,," gives four empty ones, and the empty text
    // gives one, not none.
    EXPECT_EQ(Strings(SplitText(c.text, c.delimiter)), c.pieces) << "text \"" << c.text << "\"";
  }
}

TEST(SplitTextTest, PiecesViewIntoTheText) {
  const std::string text = "ab,,cd";
  const auto pieces = SplitText(text, ',');
  // Stops here on a wrong count, because the lines below index three pieces.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].data(), text.data());
  // The empty piece still has a place: the commas stand at offsets 2 and 3, so it begins at 3,
  // where the second comma is.
  EXPECT_EQ(pieces[1].data(), text.data() + 3);
  EXPECT_EQ(pieces[2].data(), text.data() + 4);
}

TEST(GetFieldTest, Table) {
  struct Case {
    // A plain pointer, so that the first row can pass null.
    const char* text;
    // One row uses the largest std::size_t, an index that would wrap to 0 if one were added to it.
    std::size_t index;
    char delimiter;
    bool found;
    std::string out;  // what out holds afterwards
  } const cases[] = {
      {nullptr, 0, ',', false, "before"},
      {"", 0, ',', true, ""},
      {"", 1, ',', false, "before"},
      {"a,,b", 0, ',', true, "a"},
      {"a,,b", 1, ',', true, ""},
      {"a,,b", 2, ',', true, "b"},
      {"a,,b", 3, ',', false, "before"},
      {"a,", 0, ',', true, "a"},
      {"a,", 1, ',', true, ""},
      {"a,", 2, ',', false, "before"},
      {",", 0, ',', true, ""},
      {"name", 0, '=', true, "name"},
      {"name", 1, '=', false, "before"},
      {"x=1=2", 0, '=', true, "x"},
      {"x=1=2", 1, '=', true, "1"},
      {"x=1=2", 2, '=', true, "2"},
      {"x=1=2", 3, '=', false, "before"},
      {"a,b", static_cast<std::size_t>(-1), ',', false, "before"},
      {"a,b", 0, '\0', true, "a,b"},
      {"a,b", 1, '\0', false, "before"},
  };
  for (const auto& c : cases) {
    // Set anew for each row, because a miss must leave the old text while an empty field that is
    // found must clear it.
    std::string out = "before";
    // The message replaces a null text with "(null)", as a null char pointer must not be streamed.
    EXPECT_EQ(GetField(out, c.text, c.index, c.delimiter), c.found)
        << "text \"" << (c.text ? c.text : "(null)") << "\" index " << c.index;
    EXPECT_EQ(out, c.out) << "text \"" << (c.text ? c.text : "(null)") << "\" index " << c.index;
  }
}

TEST(GetFieldTest, StopsAtTheZeroByte) {
  // The array goes on after its inner zero byte; split by its full size it would have a third
  // field, "c", at index 2.
  const char text[] = "a,b\0,c";
  std::string out = "before";
  EXPECT_TRUE(GetField(out, text, 1, ','));
  EXPECT_EQ(out, "b");
  EXPECT_FALSE(GetField(out, text, 2, ','));
  // Still the text of the successful call above: the miss in between wrote nothing.
  EXPECT_EQ(out, "b");
}

// SplitFirst must agree with SplitText on every prefix of pieces, including
// when the span fills up exactly at a delimiter or runs past the last piece.
TEST(SplitFirstTest, AgreesWithSplitTextOnRandomTexts) {
  auto rng = SeededRng();
  // Three commas in eight make runs of empty pieces common. The array has no terminator, so sizeof
  // - 1 is the index of its last character.
  static constexpr char alphabet[] = {',', ',', ',', '=', 'a', 'b', '\0', ' '};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 1);
  // At most 48 characters give at most 49 pieces, so the 64-entry buffer holds every split and a
  // want of 64 runs past the last piece each time.
  std::uniform_int_distribution<std::size_t> length(0, 48);
  static constexpr char delimiters[] = {',', '=', '\0', 'a'};
  std::array<std::string_view, 64> buffer;
  for (int round = 0; round < 2000; ++round) {
    std::string text(length(rng), ' ');
    for (char& ch : text) ch = alphabet[pick(rng)];
    for (const char delimiter : delimiters) {
      const auto all = SplitText(text, delimiter);
      for (std::size_t want : {0, 1, 2, 3, 5, 20, 64}) {
        // Refilled for each want; otherwise views left by the previous call could pass for ones
        // written now.
        std::fill(buffer.begin(), buffer.end(), std::string_view("unused"));
        const std::size_t got = SplitFirst(text, delimiter, std::span(buffer.data(), want));
        // A span of 0 must report 0 pieces, although SplitText gives at least one for any text.
        ASSERT_EQ(got, std::min(want, all.size())) << "round " << round << " want " << want;
        for (std::size_t i = 0; i < got; ++i) {
          // Equal pointers and sizes mean the same stretch of the text; comparing contents would
          // let two different empty pieces match.
          ASSERT_EQ(buffer[i].data(), all[i].data()) << "round " << round << " piece " << i;
          ASSERT_EQ(buffer[i].size(), all[i].size()) << "round " << round << " piece " << i;
        }
        // Nothing past the pieces it reports.
        for (std::size_t i = got; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], "unused");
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
