// SPDX-License-Identifier: MIT
#include "device/comm_key.h"

#include <cstring>

#include "api/vorelin.h"
#include "codec/base64.h"
#include "digest/md5.h"

namespace vorelin {

std::array<char, commKeyLength> MakeCommKey(std::string_view text) {
  const auto digest = Md5Digest(text);
  static_assert(Base64EncodedSize(digest.size()) == commKeyLength);
  std::array<char, commKeyLength> key;
  Base64EncodeTo(digest.data(), digest.size(), key.data());
  return key;
}

}  // namespace vorelin

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_MakeCommKey(const char* text, char* keyOut) {
  if (keyOut == nullptr) return 0;
  const auto key = vorelin::MakeCommKey(text == nullptr ? std::string_view() : std::string_view(text));
  std::memcpy(keyOut, key.data(), key.size());
  keyOut[key.size()] = '\0';
  return static_cast<int32_t>(key.size());
}
