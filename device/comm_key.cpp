// SPDX-License-Identifier: MIT
#include "device/comm_key.h"

#include "codec/base64.h"
#include "digest/md5.h"

namespace vorelin {

// Encodes the 16-byte digest straight into the returned array. All 24 characters are written, so
// key needs no initial value; no zero byte follows them.
std::array<char, commKeyLength> MakeCommKey(std::string_view text) noexcept {
  const auto digest = Md5Digest(text);
  static_assert(Base64EncodedSize(digest.size()) == commKeyLength);
  std::array<char, commKeyLength> key;
  Base64EncodeTo(digest.data(), digest.size(), key.data());
  return key;
}

}  // namespace vorelin
