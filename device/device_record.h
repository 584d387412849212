// SPDX-License-Identifier: MIT
// Device information records: "data" (hex ciphertext) and "nonce" fields
// outside, MAC, IP and four integers inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "digest/wipe.h"

namespace vorelin {

// Only this many fields of each record are read.
inline constexpr std::size_t fieldScanLimit = 20;

// The working memory of opening one record: the decrypted inner record and a
// copy of the nonce, so that no text of the result lives in the caller's
// record or outputs (a caller may pass one buffer for several outputs, or
// the record itself as one). Typical records fit the area on the stack;
// larger ones get one block from the heap. Either is wiped when released.
class DeviceScratch {
 public:
  static constexpr std::size_t stackSize = 4096;

  // The area is left uninitialised: Take hands out bytes that are written before they are read.
  DeviceScratch() = default;  // cppcheck-suppress uninitMemberVar
  DeviceScratch(const DeviceScratch&) = delete;
  DeviceScratch& operator=(const DeviceScratch&) = delete;
  ~DeviceScratch();

  // size bytes, uninitialised; once per scratch. Throws std::bad_alloc.
  std::uint8_t* Take(std::size_t size);

 private:
  alignas(16) std::uint8_t stack_[stackSize];
  std::unique_ptr<std::uint8_t[]> heap_;
  std::size_t used_ = 0;
};

// A record's contents: every text a view into the scratch it was opened in.
struct DeviceFields {
  std::string_view plaintext;  // the decrypted inner record, up to its first zero byte
  std::string_view nonce;
  std::optional<std::string_view> mac;
  std::optional<std::string_view> ip;
  std::optional<std::int32_t> ssh;
  std::optional<std::int32_t> brd;
  std::optional<std::int32_t> tsw;
  std::optional<std::int32_t> ccp;
};

// The record's contents, or nothing when it has no non-empty nonce or its
// non-empty data fails to decrypt. Every text in the result is at most
// record.size() bytes long and lives in scratch. Throws std::bad_alloc.
std::optional<DeviceFields> OpenDeviceRecord(std::string_view record, DeviceScratch& scratch);

}  // namespace vorelin
