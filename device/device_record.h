// SPDX-License-Identifier: MIT
// Device information records: "data" (hex ciphertext) and "nonce" fields
// outside, MAC, IP and four integers inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cipher/secret_bytes.h"

namespace vorelin {

// Only this many fields of each record are read.
inline constexpr std::size_t fieldScanLimit = 20;

// The texts are secrets of the record's owner: their memory is wiped when released.
struct DeviceInfo {
  SecretString plaintext;  // the decrypted inner record, up to its first zero byte
  SecretString nonce;
  std::optional<SecretString> mac;
  std::optional<SecretString> ip;
  std::optional<std::int32_t> ssh;
  std::optional<std::int32_t> brd;
  std::optional<std::int32_t> tsw;
  std::optional<std::int32_t> ccp;
};

// The record's contents, or nothing when it has no non-empty nonce or its
// non-empty data fails to decrypt. Every text in the result is at most
// record.size() bytes long.
std::optional<DeviceInfo> OpenDeviceRecord(std::string_view record);

}  // namespace vorelin
