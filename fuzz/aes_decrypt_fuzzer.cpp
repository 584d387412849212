// SPDX-License-Identifier: MIT
// Vorelin_AESDecrypt on any text: it either gives the length the padding rules
// give, with the decrypted blocks (as OpenSSL decrypts them without padding)
// at the start of the text, or -1 with the text exactly as it was.
// Input: password length, password, then the text (which ends at its first
// zero byte, as the caller's would).
#include <algorithm>
#include <string>

#include "api/vorelin.h"
#include "fuzz_support.h"

using namespace vorelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const std::string password(input.Text(input.Byte()));
  const std::string_view rest = input.Rest();
  const std::string_view hex = rest.substr(0, rest.find('\0'));

  const std::string original = std::string(hex) + '\0';
  fuzz::GuardedBuffer text(original, original.size());  // exactly the caller's text
  const std::int32_t result =
      Vorelin_AESDecrypt(password.c_str(), static_cast<std::int32_t>(size), -1, text.data(), 0x7fffffff);
  const auto expected = oracle::ExpectedDecrypt(password, hex);
  if (!expected) {
    FUZZ_CHECK(result == -1);
    FUZZ_CHECK(text.Equals(original));
  } else {
    FUZZ_CHECK(result >= 0 && static_cast<std::size_t>(result) == expected->plainLength);
    const std::size_t blocks = expected->blocks.size();
    FUZZ_CHECK(std::equal(expected->blocks.begin(), expected->blocks.end(),
                          reinterpret_cast<const std::uint8_t*>(text.data())));
    FUZZ_CHECK(text.view().substr(blocks) == std::string_view(original).substr(blocks));
  }

  FUZZ_CHECK(Vorelin_AESDecrypt(nullptr, 0, 0, text.data(), 0) == -1);
  FUZZ_CHECK(Vorelin_AESDecrypt(password.c_str(), 0, 0, nullptr, 0) == -1);
  return 0;
}
