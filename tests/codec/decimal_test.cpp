// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "codec/decimal.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

using namespace std::string_literals;

// Pins DecimalToInt32 from three sides: a table of worked texts, views cut out of a longer string,
// and random texts compared with strtoll. StrtollClamped gives the expected value for the random
// part and for the values around both 32-bit edges, so those need no hand-made answers. The table
// stands apart from it and also covers a text with a zero byte inside.
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// What the conversion must give: the C library's own decimal reading, clamped.
std::int32_t StrtollClamped(const std::string& text) {
  // Text beyond the long long range saturates at that type's limit instead of wrapping, so 400
  // nines still end as int32Max after the clamp. Text without a leading number gives 0.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Compared before narrowing: 4294967297 cast straight to 32 bits would come out as 1, not
  // int32Max.
  if (value > int32Max) return int32Max;
  if (value < int32Min) return int32Min;
  return static_cast<std::int32_t>(value);
}

TEST(DecimalToInt32Test, Table) {
  struct Case {
    // A std::string keeps the zero byte in the last row. The literals there and after \xa0 are
    // split so that the escape doesn't swallow the digits that follow: "\034" would be one octal
    // byte.
    std::string text;
    std::int32_t value;
  } const cases[] = {
      {"0", 0},
      {"7", 7},
      {"12abc", 12},
      {"", 0},
      {"abc", 0},
      {"  -7x", -7},
      {"+5", 5},
      {"-0", 0},
      {"+-5", 0},
      {"-+5", 0},
      {"--5", 0},
      {"+", 0},
      {"-", 0},
      {" ", 0},
      {"- 5", 0},
      {"5 6", 5},
      {"\v9", 9},
      {" \t\n\v\f\r-31", -31},
      {"\xa0"
       "5",
       0},  // not white space in the C locale
      {"0x10", 0},
      {"1e5", 1},
      {"3.9", 3},
      {"0000000000000000000000000000042", 42},
      {"-000000000000000000000000000002147483648", int32Min},
      {"2147483647", int32Max},
      {"2147483648", int32Max},
      {"-2147483648", int32Min},
      {"-2147483647", -2147483647},
      {"-2147483649", int32Min},
      {"4294967295", int32Max},
      {"4294967296", int32Max},
      {"4294967297", int32Max},
      {"-4294967297", int32Min},
      {"99999999999", int32Max},
      {"-99999999999", int32Min},
      {"9223372036854775808", int32Max},
      {"-9223372036854775809", int32Min},
      {std::string(400, '9'), int32Max},
      {"-" + std::string(400, '9'), int32Min},
      {"12\0"
       "34"s,
       12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalToInt32(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

TEST(DecimalToInt32Test, ReadsOnlyItsView) {
  const std::string text = "123456";
  // The string goes on with "456", so a reader that looked for a terminator instead of the view's
  // end would give 123456.
  EXPECT_EQ(DecimalToInt32(std::string_view(text).substr(0, 3)), 123);
  EXPECT_EQ(DecimalToInt32(std::string_view(text).substr(0, 0)), 0);
}

// Random texts built from white space, signs, digit runs (with long runs of
// leading zeros and lengths around the 32-bit edge) and a trailing tail,
// against strtoll in the C locale.
TEST(DecimalToInt32Test, AgreesWithClampedStrtoll) {
  // strtoll skips what the current locale calls white space, so the locale is fixed before
  // comparing.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  auto rng = SeededRng();
  static constexpr char spaces[] = " \t\n\v\f\r";
  // The index is a digit modulo 6, so entries 0 to 3 come up twice as often as the last two: four
  // texts in ten have no sign, two in ten a doubled one.
  static constexpr const char* signs[] = {"", "", "+", "-", "+-", "--"};
  static constexpr const char* tails[] = {"", "", "x", " 1", "-2", "9", ".5"};
  std::uniform_int_distribution<int> small(0, 3);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<std::size_t> digits(0, 21);
  std::uniform_int_distribution<std::size_t> zeros(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // The six spaces are followed by the literal's terminator; modulo 6 keeps it out.
    for (int i = small(rng); i > 0; --i) text += spaces[static_cast<std::size_t>(digit(rng)) % 6];
    text += signs[static_cast<std::size_t>(digit(rng)) % 6];
    if (small(rng) == 0) text.append(zeros(rng), '0');
    // Up to 21 digits reaches past the 19 of the largest long long, so strtoll's own saturation is
    // exercised too.
    for (std::size_t i = digits(rng); i > 0; --i) text += static_cast<char>('0' + digit(rng));
    text += tails[static_cast<std::size_t>(digit(rng)) % 7];
    ASSERT_EQ(DecimalToInt32(text), StrtollClamped(text)) << "text \"" << text << "\"";
  }
  // Every value near both edges.
  for (std::int64_t v : {std::int64_t{int32Max}, std::int64_t{int32Min}}) {
    // The sum is taken in 64 bits, since 2147483647 + 3 doesn't fit in 32.
    for (std::int64_t d = -3; d <= 3; ++d) {
      const std::string text = std::to_string(v + d);
      ASSERT_EQ(DecimalToInt32(text), StrtollClamped(text)) << "text \"" << text << "\"";
    }
  }
}

}  // namespace
}  // namespace vorelin::test
