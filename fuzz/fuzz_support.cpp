// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "api/vorelin.h"
#include "vorelin/deployment_constants.h"

namespace vorelin::fuzz {

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

std::uint8_t InputReader::Byte() {
  if (size_ == 0) return 0;
  const std::uint8_t byte = *data_;
  ++data_;
  --size_;
  return byte;
}

std::string_view InputReader::Text(std::size_t count) {
  count = std::min(count, size_);
  const std::string_view text(reinterpret_cast<const char*>(data_), count);
  data_ += count;
  size_ -= count;
  return text;
}

std::string_view InputReader::Rest() { return Text(size_); }

GuardedBuffer::GuardedBuffer(std::size_t size) : bytes_(new char[size == 0 ? 1 : size]), size_(size) {
  std::memset(bytes_.get(), sentinel, size_);
}

GuardedBuffer::GuardedBuffer(std::string_view contents, std::size_t size) : GuardedBuffer(size) {
  FUZZ_CHECK(contents.size() <= size);
  std::memcpy(bytes_.get(), contents.data(), contents.size());
}

bool GuardedBuffer::Untouched() const {
  return std::all_of(bytes_.get(), bytes_.get() + size_, [](char c) { return c == sentinel; });
}

std::string_view GuardedBuffer::Text() const {
  const char* end = std::find(bytes_.get(), bytes_.get() + size_, '\0');
  FUZZ_CHECK(end != bytes_.get() + size_);
  return {bytes_.get(), static_cast<std::size_t>(end - bytes_.get())};
}

ByteString StrtolHexDecode(std::string_view text) {
  static const bool cLocale = std::setlocale(LC_ALL, "C") != nullptr;
  FUZZ_CHECK(cLocale);
  ByteString bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const char piece[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '\0', '\0'};
    const long value = std::strtol(piece, nullptr, 16);
    bytes.push_back(static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xffU));
  }
  return bytes;
}

std::string LowerHex(const ByteString& bytes) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned>(byte));
    text += pair;
  }
  return text;
}

namespace {

ByteString Digest(const EVP_MD* md, std::string_view message) {
  ByteString out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  FUZZ_CHECK(EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr) == 1);
  out.resize(length);
  return out;
}

std::string Salted(std::string_view password, const std::uint8_t* salt, std::size_t saltLength) {
  std::string text(password.substr(0, password.find('\0')));
  text.append(reinterpret_cast<const char*>(salt), saltLength);
  return text;
}

// The first 20 comma-separated fields, each as its name (up to the first '=')
// and value (from there up to the next '='), written out character by
// character so as to share nothing with the library's splitting.
struct Field {
  std::string name;
  std::string value;
};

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
    if (end == text.size()) break;
    start = end + 1;
  }
  return fields;
}

std::int32_t Decimal(const std::string& value) {
  const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long long>(parsed, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

// The text output holds `text`, its zero byte, and sentinels after them.
bool WrittenAs(const GuardedBuffer& buffer, std::string_view text) {
  const std::string_view all = buffer.view();
  if (all.size() < text.size() + 1 || all.substr(0, text.size()) != text || all[text.size()] != '\0') {
    return false;
  }
  const std::string_view rest = all.substr(text.size() + 1);
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == GuardedBuffer::sentinel; });
}

}  // namespace

ByteString OpenSslMd5(std::string_view message) { return Digest(EVP_md5(), message); }
ByteString OpenSslSha256(std::string_view message) { return Digest(EVP_sha256(), message); }

ByteString OpenSslHmacSha256(const ByteString& key, std::string_view message) {
  ByteString out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  FUZZ_CHECK(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                  reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(),
                  &length) != nullptr);
  out.resize(length);
  return out;
}

std::string OpenSslBase64(const ByteString& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  FUZZ_CHECK(n >= 0);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

ByteString OpenSslAesCbc(const ByteString& key, const ByteString& iv, const ByteString& in, bool pad,
                         bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
  FUZZ_CHECK(ctx != nullptr && key.size() == 32 && iv.size() == 16);
  ByteString out(in.size() + 32);
  int n1 = 0;
  int n2 = 0;
  FUZZ_CHECK(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                               encrypt ? 1 : 0) == 1);
  FUZZ_CHECK(EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) == 1);
  FUZZ_CHECK(EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1);
  FUZZ_CHECK(EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) == 1);
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

ByteString ExpectedKey(std::string_view password) {
  return OpenSslSha256(Salted(password, keySalt.data(), keySalt.size()));
}

ByteString ExpectedIv(std::string_view password) {
  return OpenSslMd5(Salted(password, ivSalt.data(), ivSalt.size()));
}

ByteString SigningKey() { return ByteString(signingKey.begin(), signingKey.end()); }

std::optional<ExpectedDecryption> ExpectedDecrypt(std::string_view password, std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  const ByteString cipher = StrtolHexDecode(hex);
  if (cipher.size() % 16 != 0) return std::nullopt;
  ExpectedDecryption result;
  result.blocks = OpenSslAesCbc(ExpectedKey(password), ExpectedIv(password), cipher, false, false);
  FUZZ_CHECK(result.blocks.size() == cipher.size());
  const std::uint8_t pad = result.blocks.back();
  if (pad == 0) {
    result.plainLength = cipher.size();
    return result;
  }
  if (pad > 16) return std::nullopt;
  for (std::size_t i = cipher.size() - pad; i < cipher.size(); ++i) {
    if (result.blocks[i] != pad) return std::nullopt;
  }
  result.plainLength = cipher.size() - pad;
  return result;
}

std::optional<ExpectedRecord> ExpectedOpen(std::string_view record) {
  std::string data;
  ExpectedRecord expected;
  for (const Field& field : FirstFields(record)) {
    if (field.name == "data") data = field.value;
    if (field.name == "nonce") expected.nonce = field.value;
  }
  if (expected.nonce.empty()) return std::nullopt;
  if (!data.empty()) {
    const auto decryption = ExpectedDecrypt(expected.nonce, data);
    if (!decryption) return std::nullopt;
    const auto* plain = reinterpret_cast<const char*>(decryption->blocks.data());
    expected.plaintext.assign(plain, std::find(plain, plain + decryption->plainLength, '\0'));
  }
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

std::optional<ExpectedRecord> CheckDeviceRecord(std::string_view record) {
  FUZZ_CHECK(record.find('\0') == std::string_view::npos);
  const std::string text(record);
  const std::size_t size = record.size() + 1;  // what the contract asks of each text output
  GuardedBuffer plain(size);
  GuardedBuffer mac(size);
  GuardedBuffer nonce(size);
  GuardedBuffer ip(size);
  constexpr std::int32_t unset = 0x5a5a5a5a;
  std::int32_t ssh = unset;
  std::int32_t brd = unset;
  std::int32_t tsw = unset;
  std::int32_t ccp = unset;
  const std::int32_t result = Vorelin_DecryptDeviceInfo(text.c_str(), plain.data(), mac.data(), nonce.data(),
                                                        &ssh, &brd, &tsw, &ccp, ip.data());
  const std::optional<ExpectedRecord> expected = ExpectedOpen(record);
  FUZZ_CHECK(result == (expected ? 1 : 0));
  if (!expected) {
    FUZZ_CHECK(plain.Untouched() && mac.Untouched() && nonce.Untouched() && ip.Untouched());
    FUZZ_CHECK(ssh == unset && brd == unset && tsw == unset && ccp == unset);
  } else {
    FUZZ_CHECK(WrittenAs(plain, expected->plaintext));
    FUZZ_CHECK(WrittenAs(nonce, expected->nonce));
    FUZZ_CHECK(expected->mac ? WrittenAs(mac, *expected->mac) : mac.Untouched());
    FUZZ_CHECK(expected->ip ? WrittenAs(ip, *expected->ip) : ip.Untouched());
    FUZZ_CHECK(ssh == expected->ssh.value_or(unset));
    FUZZ_CHECK(brd == expected->brd.value_or(unset));
    FUZZ_CHECK(tsw == expected->tsw.value_or(unset));
    FUZZ_CHECK(ccp == expected->ccp.value_or(unset));
  }
  // Null outputs are skipped, not written, and do not change the result.
  FUZZ_CHECK(Vorelin_DecryptDeviceInfo(text.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr) == result);
  return expected;
}

}  // namespace vorelin::fuzz
