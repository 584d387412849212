// SPDX-License-Identifier: MIT
// The two cipher exports: argument checks, one whole operation, the result.
#include <algorithm>
#include <cstring>
#include <span>

#include "api/guard.h"
#include "api/vorelin.h"
#include "cipher/cbc_engine.h"

using namespace vorelin;

// The header's size macro is the engine's padded size as hex, exact up to the largest int32_t length.
static_assert(VORELIN_AES_HEX_LENGTH(0) == 2 * PaddedSize(0) &&
              VORELIN_AES_HEX_LENGTH(15) == 2 * PaddedSize(15) &&
              VORELIN_AES_HEX_LENGTH(16) == 2 * PaddedSize(16) &&
              VORELIN_AES_HEX_LENGTH(0x7fffffff) == 0x100000000);

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_AESEncrypt(const char* password, const void* plain,
                                                               int32_t plainLen, char* hexOut,
                                                               uint32_t hexOutSize) {
  if (password == nullptr || hexOut == nullptr || plainLen < 0 || (plain == nullptr && plainLen > 0)) {
    return -1;
  }
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(plain),
                                            static_cast<std::size_t>(plainLen));
  // hexOut holds hexOutSize + 1 bytes, and no text is longer than maxTextLength.
  const std::span<char> out(hexOut, std::min<std::size_t>(hexOutSize, maxTextLength) + 1);
  return GuardCall(-1, [&] {
    const auto hexLen = EncryptToHex(password, bytes, out);
    return hexLen ? static_cast<std::int32_t>(*hexLen) : -1;
  });
}

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_AESDecrypt(const char* password, int32_t, int32_t,
                                                               char* hexInOut, int32_t) {
  if (password == nullptr || hexInOut == nullptr) return -1;
  const std::span<char> text(hexInOut, std::strlen(hexInOut));
  return GuardCall(-1, [&] {
    const auto plainLen = DecryptHexInPlace(password, text);
    return plainLen ? static_cast<std::int32_t>(*plainLen) : -1;
  });
}
