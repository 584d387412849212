// SPDX-License-Identifier: MIT
#include "device/device_record.h"

#include <array>
#include <cstring>

#include "cipher/cbc_engine.h"
#include "cipher/constant_time.h"
#include "codec/decimal.h"
#include "codec/fields.h"
#include "codec/hex.h"

namespace vorelin {
namespace {

// Calls visit(field) with each of the first fieldScanLimit fields of a
// record, split into name and value.
template <typename Visit>
void ForEachField(std::string_view record, Visit&& visit) {
  ForEachFirst(record, ',', fieldScanLimit, [&](std::string_view piece) { visit(SplitNameValue(piece)); });
}

}  // namespace

DeviceScratch::~DeviceScratch() { Wipe(heap_ ? heap_.get() : stack_, used_); }

std::uint8_t* DeviceScratch::Take(std::size_t size) {
  if (size <= stackSize) {
    used_ = size;
    return stack_;
  }
  heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  used_ = size;
  return heap_.get();
}

std::optional<DeviceFields> OpenDeviceRecord(std::string_view record, DeviceScratch& scratch) {
  record = record.substr(0, record.find('\0'));
  if (record.find("nonce") == std::string_view::npos) return std::nullopt;

  std::string_view data;
  std::string_view nonce;
  ForEachField(record, [&](const NameValue& field) {
    if (field.name == "data") data = field.value;
    if (field.name == "nonce") nonce = field.value;
  });
  if (nonce.empty()) return std::nullopt;

  // The decrypted blocks, then the nonce.
  const std::size_t cipherLength = data.empty() ? 0 : HexDecodedSize(data.size());
  std::uint8_t* area = scratch.Take(cipherLength + nonce.size());
  char* nonceCopy = reinterpret_cast<char*>(area + cipherLength);
  std::memcpy(nonceCopy, nonce.data(), nonce.size());

  DeviceFields info;
  info.nonce = std::string_view(nonceCopy, nonce.size());
  std::uint64_t failed = 0;
  if (!data.empty()) {
    const std::ptrdiff_t plainLen = DecryptHexPadded(nonce, data, area);
    // A failed padding check goes on like a passed one, with all the blocks
    // taken as the plaintext: the cipher work is the same either way, and
    // only the result at the end tells the two apart. (Finding the inner
    // record's end and reading its fields take time that depends on the
    // decrypted bytes, for a good record as for a bad one.)
    failed = NegativeMask(plainLen);
    const auto length =
        static_cast<std::size_t>(Select(failed, cipherLength, static_cast<std::uint64_t>(plainLen)));
    const auto* plain = reinterpret_cast<const char*>(area);
    // The inner record is a text: it ends at its first zero byte.
    const void* zero = std::memchr(plain, '\0', length);
    info.plaintext =
        std::string_view(plain, zero == nullptr
                                    ? length
                                    : static_cast<std::size_t>(static_cast<const char*>(zero) - plain));
  }

  ForEachField(info.plaintext, [&](const NameValue& field) {
    if (field.name == "MAC") {
      info.mac.emplace(field.value);
    } else if (field.name == "IP") {
      info.ip.emplace(field.value);
    } else if (field.name == "ssh") {
      info.ssh = DecimalToInt32(field.value);
    } else if (field.name == "brd") {
      info.brd = DecimalToInt32(field.value);
    } else if (field.name == "tsw") {
      info.tsw = DecimalToInt32(field.value);
    } else if (field.name == "ccp") {
      info.ccp = DecimalToInt32(field.value);
    }
  });
  if (failed != 0) return std::nullopt;
  return info;
}

}  // namespace vorelin
