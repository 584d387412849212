// SPDX-License-Identifier: MIT
#include "support/oracle.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "vorelin/deployment_constants.h"

namespace vorelin::test {
namespace {

ByteVector Digest(const EVP_MD* md, const ByteVector& message) {
  ByteVector out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr) != 1) {
    throw std::runtime_error("EVP_Digest failed");
  }
  out.resize(length);
  return out;
}

ByteVector Join(std::string_view password, const std::uint8_t* salt, std::size_t saltLength) {
  ByteVector joined(password.begin(), password.end());
  joined.insert(joined.end(), salt, salt + saltLength);
  return joined;
}

ByteVector AesCbc(const ByteVector& key, const ByteVector& iv, const ByteVector& in, bool pad, int encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
  ByteVector out(in.size() + 32);
  int n1 = 0;
  int n2 = 0;
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    throw std::runtime_error("OpenSSL AES-256-CBC failed");
  }
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

}  // namespace

ByteVector FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length in test data");
  ByteVector bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const ByteVector& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

ByteVector ToBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

ByteVector OpenSslMd5(const ByteVector& message) { return Digest(EVP_md5(), message); }
ByteVector OpenSslSha256(const ByteVector& message) { return Digest(EVP_sha256(), message); }

ByteVector OpenSslHmacSha256(const ByteVector& key, const ByteVector& message) {
  ByteVector out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  static const std::uint8_t none = 0;
  if (HMAC(EVP_sha256(), key.empty() ? &none : key.data(), static_cast<int>(key.size()),
           message.data(), message.size(), out.data(), &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  out.resize(length);
  return out;
}

std::string OpenSslBase64(const ByteVector& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

ByteVector OpenSslAesCbcEncrypt(const ByteVector& key, const ByteVector& iv, const ByteVector& plain, bool pad) {
  return AesCbc(key, iv, plain, pad, 1);
}

ByteVector OpenSslAesCbcDecrypt(const ByteVector& key, const ByteVector& iv, const ByteVector& cipher, bool pad) {
  return AesCbc(key, iv, cipher, pad, 0);
}

ByteVector ExpectedKey(std::string_view password) {
  return OpenSslSha256(Join(password, keySalt.data(), keySalt.size()));
}

ByteVector ExpectedIv(std::string_view password) {
  return OpenSslMd5(Join(password, ivSalt.data(), ivSalt.size()));
}

ByteVector SigningKey() { return ByteVector(signingKey.begin(), signingKey.end()); }

ByteVector RandomBytes(std::mt19937& rng, std::size_t length) {
  ByteVector bytes(length);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

std::mt19937 SeededRng(std::uint32_t seed) { return std::mt19937(seed); }

}  // namespace vorelin::test
