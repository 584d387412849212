// SPDX-License-Identifier: MIT
// Communication keys and signatures against OpenSSL's MD5, Base64 and
// HMAC-SHA256. Input: up to three texts separated by zero bytes; a text that
// is not there is passed as a null pointer.
#include <string>
#include <vector>

#include "api/vorelin.h"
#include "fuzz_support.h"

using namespace vorelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  if (size != 0) {
    for (std::size_t start = 0;;) {
      const std::size_t end = input.find('\0', start);
      parts.emplace_back(input.substr(start, end - start));
      if (end == std::string_view::npos || parts.size() == 3) break;
      start = end + 1;
    }
  }
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i].c_str() : nullptr; };
  auto text = [&](std::size_t i) {
    return i < parts.size() ? std::string_view(parts[i]) : std::string_view();
  };

  fuzz::GuardedBuffer key(VORELIN_COMM_KEY_SIZE);
  FUZZ_CHECK(Vorelin_MakeCommKey(part(0), key.data()) == 24);
  const std::string expectedKey = oracle::OpenSslBase64(oracle::OpenSslMd5(oracle::AsBytes(text(0))));
  FUZZ_CHECK(key.Text() == expectedKey);

  fuzz::GuardedBuffer signature(VORELIN_SIGNATURE_SIZE);
  FUZZ_CHECK(Vorelin_MakeSignature(part(0), part(1), part(2), signature.data()) == 64);
  std::string message(text(0));
  message.append(text(2));
  message.append(text(1));
  const std::string expectedSignature =
      oracle::LowerHex(oracle::OpenSslHmacSha256(oracle::SigningKey(), oracle::AsBytes(message)));
  FUZZ_CHECK(signature.Text() == expectedSignature);

  FUZZ_CHECK(Vorelin_MakeCommKey(part(0), nullptr) == 0);
  FUZZ_CHECK(Vorelin_MakeSignature(part(0), part(1), part(2), nullptr) == 0);
  return 0;
}
