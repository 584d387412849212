// SPDX-License-Identifier: MIT
#include "device/device_record.h"

#include <algorithm>
#include <array>

#include "cipher/cbc_engine.h"
#include "cipher/constant_time.h"
#include "codec/decimal.h"
#include "codec/fields.h"
#include "codec/hex.h"

namespace vorelin {
namespace {

// The first fieldScanLimit fields of a record, each split into name and value.
struct ScannedFields {
  std::array<std::string_view, fieldScanLimit> pieces;
  std::size_t count = 0;

  explicit ScannedFields(std::string_view record) : count(SplitFirst(record, ',', pieces)) {}
  NameValue operator[](std::size_t i) const { return SplitNameValue(pieces[i]); }
};

}  // namespace

std::optional<DeviceInfo> OpenDeviceRecord(std::string_view record) {
  record = record.substr(0, record.find('\0'));
  if (record.find("nonce") == std::string_view::npos) return std::nullopt;

  std::string_view data;
  std::string_view nonce;
  const ScannedFields outer(record);
  for (std::size_t i = 0; i < outer.count; ++i) {
    const NameValue field = outer[i];
    if (field.name == "data") data = field.value;
    if (field.name == "nonce") nonce = field.value;
  }
  if (nonce.empty()) return std::nullopt;

  DeviceInfo info;
  info.nonce.assign(nonce);
  std::uint64_t failed = 0;
  if (!data.empty()) {
    SecretBuffer cipher(HexDecodedSize(data.size()));
    HexDecodeTo(data, cipher.data());
    const std::ptrdiff_t plainLen = DecryptPadded(nonce, cipher.data(), cipher.size(), cipher.data());
    // A failed padding check goes on like a passed one, with all the blocks
    // taken as the plaintext, so that the record costs the same work either
    // way; only the result at the end tells the two apart.
    failed = NegativeMask(plainLen);
    const auto length = static_cast<std::size_t>(Select(failed, cipher.size(), static_cast<std::uint64_t>(plainLen)));
    const auto* plain = reinterpret_cast<const char*>(cipher.data());
    // The inner record is a text: it ends at its first zero byte.
    info.plaintext.assign(plain, std::find(plain, plain + length, '\0'));
  }

  const ScannedFields inner(info.plaintext);
  for (std::size_t i = 0; i < inner.count; ++i) {
    const NameValue field = inner[i];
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
  }
  if (failed != 0) return std::nullopt;
  return info;
}

}  // namespace vorelin
