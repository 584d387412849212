// SPDX-License-Identifier: MIT
#include <cstring>
#include <limits>
#include <memory>

#include <openssl/crypto.h>

#include "api/guard.h"
#include "api/vorelin.h"
#include "cipher/cbc_engine.h"
#include "codec/hex.h"

using namespace vorelin;

namespace {

constexpr std::uint64_t maxResult = std::numeric_limits<std::int32_t>::max();

bool Overlaps(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength) {
  const auto aStart = reinterpret_cast<std::uintptr_t>(a);
  const auto bStart = reinterpret_cast<std::uintptr_t>(b);
  return aLength != 0 && aStart < bStart + bLength && bStart < aStart + aLength;
}

}  // namespace

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_AESEncrypt(const char* password, const void* plain,
                                                               int32_t plainLen, char* hexOut,
                                                               uint32_t hexOutSize) {
  if (password == nullptr || hexOut == nullptr || plainLen < 0 || (plain == nullptr && plainLen > 0)) {
    return -1;
  }
  const std::size_t cipherLen = PaddedSize(static_cast<std::size_t>(plainLen));
  const std::uint64_t hexLen = std::uint64_t{cipherLen} * 2;
  if (hexLen > hexOutSize || hexLen > maxResult) return -1;
  return GuardCall(-1, [&] {
    // The ciphertext goes to the upper half of the hex text's place and is
    // expanded forwards in place: byte i is read before digits 2i and 2i+1
    // are written, and those never reach a byte not yet read. EVP allocates
    // before anything is written, so a failure leaves hexOut as it was.
    const auto* in = static_cast<const std::uint8_t*>(plain);
    const auto length = static_cast<std::size_t>(plainLen);
    auto* out = reinterpret_cast<std::uint8_t*>(hexOut);
    if (Overlaps(in, length, out, static_cast<std::size_t>(hexLen) + 1)) {  // hexLen fits: checked above
      // A caller encrypting in place: go through working memory.
      const auto work = std::make_unique_for_overwrite<std::uint8_t[]>(cipherLen);
      EncryptPadded(password, in, length, work.get());
      HexEncodeTo(work.get(), cipherLen, hexOut);
    } else {
      EncryptPadded(password, in, length, out + cipherLen);
      HexEncodeTo(out + cipherLen, cipherLen, hexOut);
    }
    hexOut[hexLen] = '\0';
    return static_cast<std::int32_t>(hexLen);
  });
}

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_AESDecrypt(const char* password, int32_t, int32_t,
                                                               char* hexInOut, int32_t) {
  if (password == nullptr || hexInOut == nullptr) return -1;
  const std::string_view hex(hexInOut);
  const std::size_t cipherLen = HexDecodedSize(hex.size());
  if (cipherLen == 0 || cipherLen % aesBlockSize != 0) return -1;
  return GuardCall(-1, [&] {
    const KeyIv keyIv = DeriveKeyIv(password);
    CbcDecryption cbc(keyIv);  // the one step that can run out of memory

    // The last block alone first, from the last two ciphertext blocks (or
    // the only one): a text that fails the padding check is never touched.
    std::uint8_t tail[2 * aesBlockSize];
    const std::size_t tailBlocks = cipherLen > aesBlockSize ? 2 : 1;
    HexDecodeTo(hex.substr(2 * (cipherLen - tailBlocks * aesBlockSize)), tail);
    std::uint8_t lastPlain[aesBlockSize];
    cbc.DecryptLast(tail, tailBlocks, lastPlain);
    const std::ptrdiff_t plainLen = UnpaddedLength(lastPlain, cipherLen, maxResult);
    OPENSSL_cleanse(lastPlain, sizeof(lastPlain));

    // Whether the padding holds becomes known here, in the result, and
    // nowhere before. Either way the whole text is decoded and decrypted:
    // in place when the padding holds, so the decrypted blocks, padding
    // included, replace the start of the text; otherwise through scratch
    // memory, leaving the text as it was, at the same cost.
    const bool valid = plainLen >= 0;
    cbc.DecryptHex(hex, valid ? reinterpret_cast<std::uint8_t*>(hexInOut) : nullptr);
    return valid ? static_cast<std::int32_t>(plainLen) : -1;
  });
}
