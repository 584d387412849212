// SPDX-License-Identifier: MIT
#include "oracle/oracle.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "vorelin/deployment_constants.h"

namespace vorelin::oracle {
namespace {

// Recomputes the answers that tests compare with the library's. ExpectedOpen splits a record with
// FirstFields, uses its nonce as the password for ExpectedDecrypt, then splits the decrypted text
// the same way. ExpectedDecrypt derives key and IV from the password, decrypts without OpenSSL's
// padding and judges the padding bytes itself. Input that has to be refused comes back as nullopt,
// while a failing OpenSSL call goes through Require and throws.
void Require(bool condition, const char* what) {
  if (!condition) throw OracleError(what);
}

// The buffer has room for the largest digest and is then cut to the length OpenSSL reports, 16
// bytes for MD5 and 32 for SHA-256.
Bytes Digest(const EVP_MD* md, ByteSpan message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  Require(EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr) == 1,
          "EVP_Digest failed");
  out.resize(length);
  return out;
}

Bytes Salted(std::string_view password, ByteSpan salt) {
  // Without a zero byte find gives npos, and substr then keeps the whole password.
  const std::string_view text = password.substr(0, password.find('\0'));
  Bytes joined(text.begin(), text.end());
  joined.insert(joined.end(), salt.begin(), salt.end());
  return joined;
}

Bytes AesCbc(ByteSpan key, ByteSpan iv, ByteSpan in, bool pad, int encrypt) {
  Require(key.size() == 32 && iv.size() == 16, "AES-256-CBC needs a 32-byte key and a 16-byte IV");
  // Leaves headroom so that the buffer size below, and with it n1 + n2, still fits in an int.
  Require(in.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max() - 32),
          "input too long for EVP");
  // The smart pointer frees the context even when the Require below throws.
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  Bytes out(in.size() + 32);
  int n1 = 0;
  int n2 = 0;
  // The && chain stops at the first failure, so a null context is never used. With padding off,
  // the final step fails unless the input is a multiple of 16 bytes.
  Require(ctx &&
              EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) == 1,
          "OpenSSL AES-256-CBC failed");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

// The first 20 comma-separated fields, each as its name (up to the first '=')
// and value (from there up to the next '=').
struct Field {
  std::string name;
  std::string value;
};

// Splitting "a=1=2,b" gives {a, 1} and {b, empty}: text after a second '=' is dropped, and a field
// without '=' has an empty value. Empty text still gives one empty field.
std::vector<Field> FirstFields(std::string_view text) {
  std::vector<Field> fields;
  std::size_t start = 0;
  while (fields.size() < 20) {
    std::size_t end = start;
    while (end < text.size() && text[end] != ',') ++end;
    Field field;
    std::size_t i = start;
    while (i < end && text[i] != '=') field.name += text[i++];
    if (i < end) {
      ++i;
      while (i < end && text[i] != '=') field.value += text[i++];
    }
    fields.push_back(field);
    // Tested before stepping past the comma, so a trailing comma yields one last empty field and
    // start never passes the end of the text.
    if (end == text.size()) break;
    start = end + 1;
  }
  return fields;
}

// Text without leading digits gives 0. Values outside the 32-bit range saturate, so "3000000000"
// becomes 2147483647 instead of wrapping.
std::int32_t Decimal(const std::string& value) {
  const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long long>(parsed, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Bytes OpenSslMd5(ByteSpan message) { return Digest(EVP_md5(), message); }
Bytes OpenSslSha256(ByteSpan message) { return Digest(EVP_sha256(), message); }

Bytes OpenSslHmacSha256(ByteSpan key, ByteSpan message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  static const std::uint8_t none = 0;  // never a null key pointer, even for an empty key
  Require(HMAC(EVP_sha256(), key.empty() ? &none : key.data(), static_cast<int>(key.size()), message.data(),
               message.size(), out.data(), &length) != nullptr,
          "HMAC failed");
  out.resize(length);
  return out;
}

std::string OpenSslBase64(ByteSpan bytes) {
  // Four characters for each started group of three bytes, plus the terminating zero
  // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9, and the resize to n = 8 drops the zero.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  Require(n >= 0, "EVP_EncodeBlock failed");
  text.resize(static_cast<std::size_t>(n));
  return text;
}

Bytes OpenSslAesCbcEncrypt(ByteSpan key, ByteSpan iv, ByteSpan plain, bool pad) {
  return AesCbc(key, iv, plain, pad, 1);
}

Bytes OpenSslAesCbcDecrypt(ByteSpan key, ByteSpan iv, ByteSpan cipher, bool pad) {
  return AesCbc(key, iv, cipher, pad, 0);
}

// SHA-256 gives the 32 bytes and MD5 the 16 bytes that AesCbc demands for key and IV.
Bytes ExpectedKey(std::string_view password) { return OpenSslSha256(Salted(password, keySalt)); }
Bytes ExpectedIv(std::string_view password) { return OpenSslMd5(Salted(password, ivSalt)); }
Bytes SigningKey() { return Bytes(signingKey.begin(), signingKey.end()); }

std::string LowerHex(ByteSpan bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

Bytes StrtolHexDecode(std::string_view text) {
  // strtol depends on the locale, so it is set once, on the first call, for the whole process.
  static const bool cLocale = std::setlocale(LC_ALL, "C") != nullptr;
  Require(cLocale, "no C locale");
  Bytes bytes;
  bytes.reserve((text.size() + 1) / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // The closing zero stops strtol after two characters. "abc" splits into "ab" and "c", giving
    // 0xab and 0x0c.
    const char piece[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '\0', '\0'};
    const long value = std::strtol(piece, nullptr, 16);
    // Unparsable pieces give 0, and a sign is accepted: "-1" becomes 0xff after the mask.
    bytes.push_back(static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xffU));
  }
  return bytes;
}

std::optional<Decryption> ExpectedDecrypt(std::string_view password, std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  const Bytes cipher = StrtolHexDecode(hex);
  // The check counts decoded bytes, not characters, so 31 characters pass because they decode to
  // 16 bytes.
  if (cipher.size() % 16 != 0) return std::nullopt;
  Decryption result;
  result.blocks = OpenSslAesCbcDecrypt(ExpectedKey(password), ExpectedIv(password), cipher, false);
  Require(result.blocks.size() == cipher.size(), "unpadded decryption changed the length");
  // back() needs a non-empty result: non-empty hex decodes to at least one byte, and the check
  // above raises that to at least 16.
  const std::uint8_t pad = result.blocks.back();
  if (pad == 0) {  // a last byte of zero keeps the whole text
    result.plainLength = cipher.size();
    return result;
  }
  if (pad > 16) return std::nullopt;
  // Each padding byte must equal the count. With 32 bytes and pad 3, bytes 29 to 31 are compared
  // and the plaintext length is 29.
  for (std::size_t i = cipher.size() - pad; i < cipher.size(); ++i) {
    if (result.blocks[i] != pad) return std::nullopt;
  }
  result.plainLength = cipher.size() - pad;
  return result;
}

std::optional<DeviceInfo> ExpectedOpen(std::string_view record) {
  std::string data;
  DeviceInfo expected;
  // Both fields are collected before decrypting, so their order in the record does not matter.
  // When a name repeats, the last one wins.
  for (const Field& field : FirstFields(record)) {
    if (field.name == "data") data = field.value;
    if (field.name == "nonce") expected.nonce = field.value;
  }
  if (expected.nonce.empty()) return std::nullopt;
  if (!data.empty()) {
    const auto decryption = ExpectedDecrypt(expected.nonce, data);
    if (!decryption) return std::nullopt;
    const auto* plain = reinterpret_cast<const char*>(decryption->blocks.data());
    // Searching only the first plainLength bytes keeps padding out of the text.
    expected.plaintext.assign(plain, std::find(plain, plain + decryption->plainLength, '\0'));
  }
  // Without data the plaintext is empty and these fields stay unset, which differs from a number
  // that is present but parses as 0.
  for (const Field& field : FirstFields(expected.plaintext)) {
    if (field.name == "MAC") expected.mac = field.value;
    if (field.name == "IP") expected.ip = field.value;
    if (field.name == "ssh") expected.ssh = Decimal(field.value);
    if (field.name == "brd") expected.brd = Decimal(field.value);
    if (field.name == "tsw") expected.tsw = Decimal(field.value);
    if (field.name == "ccp") expected.ccp = Decimal(field.value);
  }
  return expected;
}

}  // namespace vorelin::oracle
