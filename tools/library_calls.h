// SPDX-License-Identifier: MIT
// The five exports of vorelin.h as C++ calls: buffers sized by the header's
// rules, results as strings and optionals. Nothing here knows more of the
// library than the public header says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors.h"
#include "vorelin.h"

namespace vorelin_cli {

// The largest payload whose hex ciphertext, VORELIN_AES_HEX_LENGTH(length)
// characters, still fits the int32_t result of Vorelin_AESEncrypt.
inline constexpr std::size_t maxPayloadSize = VORELIN_AES_MAX_PLAIN_LENGTH;
// The hex ciphertext of a payload of maxPayloadSize bytes.
inline constexpr std::size_t maxCiphertextSize = VORELIN_AES_HEX_LENGTH(maxPayloadSize);
static_assert(maxCiphertextSize <= INT32_MAX);
static_assert(VORELIN_AES_HEX_LENGTH(maxPayloadSize + 1) > std::uint64_t{INT32_MAX});
// A signature as text: 64 lowercase hex digits.
inline constexpr std::size_t signatureDigits = 64;
// Records and ciphertexts have no use for more than this.
inline constexpr std::size_t maxTextInputSize = maxCiphertextSize + (1 << 20);

// The words for the two refusals, the tool's and every binding's: the
// library says no more than that it refused.
inline constexpr std::string_view decryptRefused = "decryption failed: wrong password or damaged ciphertext";
inline constexpr std::string_view recordRefused =
    "the record did not open: it has no non-empty nonce or its data does not decrypt under it";

// Texts handed to the library end at their first zero byte, so a value that
// holds one cannot be passed whole. Throws Failure naming `what`.
void RequireNoZeroByte(std::string_view value, std::string_view what);

std::string MakeCommKey(const std::string& text);
std::string MakeSignature(const std::string& part1, const std::string& part2, const std::string& part3);

// Hex ciphertext of payload. Throws Failure when the payload is too large.
std::string Encrypt(const std::string& password, std::string_view payload);

// The plaintext, decrypted in the text's own buffer, or nothing when the
// library refuses the ciphertext (wrong password or damaged text). Throws
// Failure when the text is too long or holds a zero byte.
std::optional<std::string> Decrypt(const std::string& password, std::string hex);

// Throws UsageError when the nonce is empty or contains ',' or '=': such a
// nonce cannot be read back from a record.
void CheckNonce(std::string_view nonce);

// A device information record «data=<hex>,nonce=<nonce>» whose data is the
// payload encrypted under the nonce. Throws UsageError for a bad nonce and
// Failure for a payload that holds a zero byte or is too large.
std::string SealRecord(const std::string& nonce, std::string_view payload);

// payload and nonce are always set in an opened record.
struct OpenedRecord {
  std::optional<std::string> payload;
  std::optional<std::string> nonce;
  std::optional<std::string> mac;
  std::optional<std::string> ip;
  std::optional<std::int32_t> ssh;
  std::optional<std::int32_t> brd;
  std::optional<std::int32_t> tsw;
  std::optional<std::int32_t> ccp;
};

// What Vorelin_DecryptDeviceInfo gives for the record, or nothing when it
// returns 0. Throws Failure when the record holds a zero byte or is too long.
std::optional<OpenedRecord> OpenRecord(std::string record);

// An opened record as views of a RecordOpener's buffer, valid until its next
// Open: the fields of OpenedRecord.
struct OpenedRecordView {
  std::string_view payload;
  std::string_view nonce;
  std::optional<std::string_view> mac;
  std::optional<std::string_view> ip;
  std::array<std::optional<std::int32_t>, 4> ints;  // ssh, brd, tsw, ccp
};

// The bytes OpenRecordInto writes a record of length bytes into: its four
// text outputs.
constexpr std::size_t OpenedRecordSize(std::size_t length) { return 4 * (length + 1); }

// What OpenRecord gives for record[0, length), which holds no zero byte and
// ends with one at record[length], as views of buffer[0,
// OpenedRecordSize(length)), where the library writes its outputs: the
// caller wipes them. Nothing when the library does not open it; Failure when
// it answers two calls differently.
std::optional<OpenedRecordView> OpenRecordInto(const char* record, std::size_t length, char* buffer);

// Opens record after record in one buffer kept between them, for many
// records in a row: what OpenRecord gives, without an allocation a record.
// The buffer holds what the last records opened to; it is wiped by Wipe and
// when the opener goes. A long record's buffer is kept only until Wipe.
class RecordOpener {
 public:
  RecordOpener() = default;
  RecordOpener(const RecordOpener&) = delete;
  RecordOpener& operator=(const RecordOpener&) = delete;
  ~RecordOpener() { Wipe(); }

  // record[0, length) holds no zero byte and record[length] is one. Nothing
  // when the library does not open it; throws Failure as OpenRecord does
  // when the library answers two calls differently.
  std::optional<OpenedRecordView> Open(const char* record, std::size_t length);

  // Overwrites every byte the library has written into the buffer, and lets
  // go of a buffer larger than keptSize.
  void Wipe() noexcept;

  // The largest buffer kept from one record to the next: enough for records
  // of up to 16 KiB.
  static constexpr std::size_t keptSize = 64 << 10;

 private:
  std::string buffer_;
  // How much of buffer_ the library may have written since the last Wipe.
  std::size_t used_ = 0;
};

}  // namespace vorelin_cli
