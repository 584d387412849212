// SPDX-License-Identifier: MIT
// Vorelin_AESEncrypt against OpenSSL's AES-256-CBC with PKCS#7 padding under
// the key and IV derived with OpenSSL, for output buffers of the exact size,
// one byte short, larger, and holding the plaintext itself; then the
// ciphertext must decrypt back with Vorelin_AESDecrypt.
// Input: mode, password length, password (may hold zero bytes: it ends at the
// first), plaintext.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/vorelin.h"
#include "fuzz_support.h"

using namespace vorelin;
using vorelin::fuzz::GuardedBuffer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const std::uint8_t mode = input.Byte();
  const std::string password(input.Text(input.Byte()));
  const std::string_view plainText = input.Rest();
  const Bytes plain(plainText.begin(), plainText.end());
  const std::size_t hexLength = VORELIN_AES_HEX_LENGTH(plain.size());

  const Bytes cipher =
      oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password), oracle::ExpectedIv(password), plain);
  const std::string expected = oracle::LowerHex(cipher) + '\0';
  FUZZ_CHECK(expected.size() == hexLength + 1);

  const auto plainLen = static_cast<std::int32_t>(plain.size());
  const void* plainArg = plain.empty() && (mode & 0x80) != 0 ? nullptr : plainText.data();
  const std::size_t extra = (mode >> 2) & 0x1f;
  switch (mode & 3) {
    case 0: {  // exactly the room the text needs
      GuardedBuffer out(hexLength + 1);
      FUZZ_CHECK(Vorelin_AESEncrypt(password.c_str(), plainArg, plainLen, out.data(),
                                    static_cast<std::uint32_t>(hexLength)) ==
                 static_cast<std::int32_t>(hexLength));
      FUZZ_CHECK(out.Equals(expected));
      break;
    }
    case 1: {  // one character short: nothing written
      GuardedBuffer out(hexLength);
      FUZZ_CHECK(Vorelin_AESEncrypt(password.c_str(), plainArg, plainLen, out.data(),
                                    static_cast<std::uint32_t>(hexLength - 1)) == -1);
      FUZZ_CHECK(out.Untouched());
      break;
    }
    case 2: {  // more room than needed: the bytes after the zero byte stay as they were
      GuardedBuffer out(hexLength + 1 + extra);
      FUZZ_CHECK(Vorelin_AESEncrypt(password.c_str(), plainArg, plainLen, out.data(),
                                    static_cast<std::uint32_t>(hexLength + extra)) ==
                 static_cast<std::int32_t>(hexLength));
      FUZZ_CHECK(out.view().substr(0, hexLength + 1) == expected);
      FUZZ_CHECK(std::all_of(out.data() + hexLength + 1, out.data() + out.size(),
                             [](char c) { return c == GuardedBuffer::sentinel; }));
      break;
    }
    default: {  // the plaintext lies inside the output buffer, at any offset
      const std::size_t offset = extra * 7 % (hexLength + 1);
      const std::size_t bufferSize = std::max(hexLength + 1, offset + plain.size());
      GuardedBuffer out(bufferSize);
      if (!plain.empty()) std::memcpy(out.data() + offset, plain.data(), plain.size());
      const std::string before(out.view());
      FUZZ_CHECK(Vorelin_AESEncrypt(password.c_str(), out.data() + offset, plainLen, out.data(),
                                    static_cast<std::uint32_t>(bufferSize - 1)) ==
                 static_cast<std::int32_t>(hexLength));
      FUZZ_CHECK(out.view().substr(0, hexLength + 1) == expected);
      FUZZ_CHECK(out.view().substr(hexLength + 1) == std::string_view(before).substr(hexLength + 1));
      break;
    }
  }
  {  // a negative length is refused, whatever the room
    GuardedBuffer out(hexLength + 1);
    FUZZ_CHECK(Vorelin_AESEncrypt(password.c_str(), plainText.data(), -1 - plainLen, out.data(),
                                  static_cast<std::uint32_t>(hexLength)) == -1);
    FUZZ_CHECK(out.Untouched());
  }

  // Decrypting the text in place gives the plaintext back; the padding stays
  // after it and the second half of the hex text is as it was.
  GuardedBuffer text(expected, expected.size());
  FUZZ_CHECK(Vorelin_AESDecrypt(password.c_str(), mode, plainLen, text.data(), -plainLen) == plainLen);
  FUZZ_CHECK(plain.empty() || std::memcmp(text.data(), plain.data(), plain.size()) == 0);
  const std::size_t cipherLength = cipher.size();
  const std::size_t pad = cipherLength - plain.size();
  for (std::size_t i = plain.size(); i < cipherLength; ++i) {
    FUZZ_CHECK(static_cast<std::uint8_t>(text.data()[i]) == pad);
  }
  FUZZ_CHECK(text.view().substr(cipherLength) == std::string_view(expected).substr(cipherLength));
  return 0;
}
