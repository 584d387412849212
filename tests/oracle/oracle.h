// SPDX-License-Identifier: MIT
// Answers computed without the library, for the unit tests and the fuzz
// targets alike: OpenSSL's digests, HMAC, Base64 and AES-256-CBC, the C
// library's strtol, and a plain record parser. Bytes go in as spans and come
// out as Bytes. Each caller decides how a difference from the library fails
// (a GoogleTest assertion, a fuzz abort); an answer the oracle itself cannot
// give (OpenSSL failing, wrong key or IV sizes) throws OracleError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace vorelin::oracle {

using ByteSpan = std::span<const std::uint8_t>;

class OracleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a text, zero bytes included.
inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes OpenSslMd5(ByteSpan message);
Bytes OpenSslSha256(ByteSpan message);
Bytes OpenSslHmacSha256(ByteSpan key, ByteSpan message);
std::string OpenSslBase64(ByteSpan bytes);
// AES-256-CBC with OpenSSL's own PKCS#7 padding on or off.
Bytes OpenSslAesCbcEncrypt(ByteSpan key, ByteSpan iv, ByteSpan plain, bool pad = true);
Bytes OpenSslAesCbcDecrypt(ByteSpan key, ByteSpan iv, ByteSpan cipher, bool pad = true);

// The key and IV of a password under this build's salts. The password ends
// at its first zero byte, as a C text does.
Bytes ExpectedKey(std::string_view password);
Bytes ExpectedIv(std::string_view password);
// This build's signing key.
Bytes SigningKey();

std::string LowerHex(ByteSpan bytes);
// strtol(piece, nullptr, 16) & 0xff in the "C" locale, for each piece of two
// characters (one for an odd last piece): the lenient decoding the library
// must match.
Bytes StrtolHexDecode(std::string_view text);

// The decryption Vorelin_AESDecrypt must perform on a hex text: nothing when
// it must fail, else the plaintext length and every decrypted block.
struct Decryption {
  std::size_t plainLength = 0;
  Bytes blocks;
};
std::optional<Decryption> ExpectedDecrypt(std::string_view password, std::string_view hex);

// A device record's contents as owned texts.
struct DeviceInfo {
  std::string plaintext;  // the decrypted inner record, up to its first zero byte
  std::string nonce;
  std::optional<std::string> mac;
  std::optional<std::string> ip;
  std::optional<std::int32_t> ssh;
  std::optional<std::int32_t> brd;
  std::optional<std::int32_t> tsw;
  std::optional<std::int32_t> ccp;
};

// What Vorelin_DecryptDeviceInfo must give for a record (a text without zero
// bytes), or nothing when it must return 0. Fields are split character by
// character here, sharing nothing with the library's own splitting.
std::optional<DeviceInfo> ExpectedOpen(std::string_view record);

}  // namespace vorelin::oracle
