// SPDX-License-Identifier: MIT
#include "baseline.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/vorelin.h"
#include "vorelin/deployment_constants.h"

namespace vorelin::bench::baseline {
namespace {

// Two output characters per byte.
struct HexTable {
  char pairs[256][2];
  constexpr HexTable() : pairs{} {
    constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      pairs[i][0] = digits[i >> 4];
      pairs[i][1] = digits[i & 15];
    }
  }
};
constexpr HexTable hexTable;

void HexEncode(const unsigned char* in, std::size_t length, char* out) {
  for (std::size_t i = 0; i < length; ++i) std::memcpy(out + 2 * i, hexTable.pairs[in[i]], 2);
}

// Digit values, 0 for anything else (the inputs here are valid hex).
struct DigitTable {
  unsigned char values[256];
  constexpr DigitTable() : values{} {
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<unsigned char>(c - 'A' + 10);
  }
};
constexpr DigitTable digitTable;

void HexDecode(const char* in, std::size_t pairs, unsigned char* out) {
  const auto* text = reinterpret_cast<const unsigned char*>(in);
  for (std::size_t i = 0; i < pairs; ++i) {
    const unsigned high = digitTable.values[text[2 * i]];
    out[i] = static_cast<unsigned char>(high << 4 | digitTable.values[text[2 * i + 1]]);
  }
}

template <std::size_t n>
bool Digest(const EVP_MD* md, const void* a, std::size_t aLength, const void* b, std::size_t bLength,
            unsigned char (&out)[n]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, a, aLength) == 1 && EVP_DigestUpdate(ctx, b, bLength) == 1 &&
                  EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

struct KeyIv {
  unsigned char key[32];
  unsigned char iv[16];
  ~KeyIv() { OPENSSL_cleanse(this, sizeof(*this)); }
};

bool DeriveKeyIv(const char* password, std::size_t length, KeyIv& out) {
  return Digest(EVP_sha256(), password, length, keySalt.data(), keySalt.size(), out.key) &&
         Digest(EVP_md5(), password, length, ivSalt.data(), ivSalt.size(), out.iv);
}

// AES-256-CBC with OpenSSL's PKCS#7 padding; returns the output length or -1.
int Cbc(const KeyIv& keyIv, int encrypt, const unsigned char* in, int length, unsigned char* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  int last = 0;
  const bool ok = ctx != nullptr &&
                  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, keyIv.key, keyIv.iv, encrypt) == 1 &&
                  EVP_CipherUpdate(ctx, out, &written, in, length) == 1 &&
                  EVP_CipherFinal_ex(ctx, out + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? written + last : -1;
}

std::string_view Text(const char* text) { return text == nullptr ? std::string_view() : text; }

}  // namespace

std::array<std::uint8_t, 16> Md5(const void* bytes, std::size_t length) {
  std::array<std::uint8_t, 16> digest{};
  EVP_Digest(bytes, length, digest.data(), nullptr, EVP_md5(), nullptr);
  return digest;
}

std::array<std::uint8_t, 32> Sha256(const void* bytes, std::size_t length) {
  std::array<std::uint8_t, 32> digest{};
  EVP_Digest(bytes, length, digest.data(), nullptr, EVP_sha256(), nullptr);
  return digest;
}

std::int32_t MakeCommKey(const char* text, char* keyOut) {
  if (keyOut == nullptr) return 0;
  const std::string_view t = Text(text);
  const auto digest = Md5(t.data(), t.size());
  return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(keyOut), digest.data(), 16);
}

std::int32_t MakeSignature(const char* part1, const char* part2, const char* part3, char* sigOut) {
  if (sigOut == nullptr) return 0;
  const std::string_view p1 = Text(part1), p2 = Text(part2), p3 = Text(part3);
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
      OSSL_PARAM_construct_end(),
  };
  unsigned char out[32];
  std::size_t outLength = 0;
  const bool ok = ctx != nullptr && EVP_MAC_init(ctx, signingKey.data(), signingKey.size(), params) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p1.data()), p1.size()) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p3.data()), p3.size()) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p2.data()), p2.size()) == 1 &&
                  EVP_MAC_final(ctx, out, &outLength, sizeof(out)) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  if (!ok) return 0;
  HexEncode(out, sizeof(out), sigOut);
  sigOut[64] = '\0';
  return 64;
}

std::int32_t AesEncrypt(const char* password, const void* plain, std::int32_t plainLen, char* hexOut,
                        std::uint32_t hexOutSize) {
  if (password == nullptr || hexOut == nullptr || plainLen < 0 || (plain == nullptr && plainLen > 0)) {
    return -1;
  }
  const std::uint64_t hexLen = VORELIN_AES_HEX_LENGTH(plainLen);
  if (hexLen > hexOutSize || hexLen > INT32_MAX) return -1;
  KeyIv keyIv;
  if (!DeriveKeyIv(password, std::strlen(password), keyIv)) return -1;
  std::vector<unsigned char> cipher(static_cast<std::size_t>(hexLen / 2));
  const int n = Cbc(keyIv, 1, static_cast<const unsigned char*>(plain), plainLen, cipher.data());
  if (n < 0) return -1;
  HexEncode(cipher.data(), static_cast<std::size_t>(n), hexOut);
  hexOut[2 * n] = '\0';
  return 2 * n;
}

std::int32_t AesDecrypt(const char* password, char* hexInOut) {
  if (password == nullptr || hexInOut == nullptr) return -1;
  const std::size_t hexLength = std::strlen(hexInOut);
  if (hexLength == 0 || hexLength % 32 != 0) return -1;
  KeyIv keyIv;
  if (!DeriveKeyIv(password, std::strlen(password), keyIv)) return -1;
  std::vector<unsigned char> work(hexLength / 2);
  HexDecode(hexInOut, work.size(), work.data());
  const int n = Cbc(keyIv, 0, work.data(), static_cast<int>(work.size()), work.data());
  if (n < 0) return -1;
  std::memcpy(hexInOut, work.data(), static_cast<std::size_t>(n));
  return n;
}

std::int32_t DecryptDeviceInfo(const char* record, char* plainOut, char* macOut, char* nonceOut,
                               std::int32_t* sshOut, std::int32_t* brdOut, std::int32_t* tswOut,
                               std::int32_t* ccpOut, char* ipOut) {
  if (record == nullptr) return 0;
  // Outer fields: data and nonce among the first 20.
  std::string_view rest(record);
  std::string_view data, nonce;
  for (int i = 0; i < 20; ++i) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    const std::size_t eq = field.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = field.substr(0, eq);
      const std::string_view value = field.substr(eq + 1);
      if (name == "data") data = value;
      if (name == "nonce") nonce = value;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (nonce.empty() || data.size() % 32 != 0) return 0;

  KeyIv keyIv;
  if (!DeriveKeyIv(nonce.data(), nonce.size(), keyIv)) return 0;
  std::vector<unsigned char> plain(data.size() / 2);
  HexDecode(data.data(), plain.size(), plain.data());
  const int n = Cbc(keyIv, 0, plain.data(), static_cast<int>(plain.size()), plain.data());
  if (n < 0) return 0;
  const auto* plainText = reinterpret_cast<const char*>(plain.data());
  const std::string_view inner(plainText, strnlen(plainText, static_cast<std::size_t>(n)));

  // Inner fields.
  std::string_view mac, ip;
  bool haveMac = false, haveIp = false;
  std::int32_t* intOuts[4] = {sshOut, brdOut, tswOut, ccpOut};
  static constexpr std::string_view intNames[4] = {"ssh", "brd", "tsw", "ccp"};
  rest = inner;
  for (int i = 0; i < 20; ++i) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    const std::size_t eq = field.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = field.substr(0, eq);
      const std::string_view value = field.substr(eq + 1);
      if (name == "MAC") {
        mac = value;
        haveMac = true;
      } else if (name == "IP") {
        ip = value;
        haveIp = true;
      } else {
        for (int k = 0; k < 4; ++k) {
          if (name == intNames[k] && intOuts[k] != nullptr) {
            *intOuts[k] = static_cast<std::int32_t>(std::strtol(std::string(value).c_str(), nullptr, 10));
          }
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  auto copy = [](char* out, std::string_view text) {
    if (out == nullptr) return;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
  };
  copy(plainOut, inner);
  copy(nonceOut, nonce);
  if (haveMac) copy(macOut, mac);
  if (haveIp) copy(ipOut, ip);
  return 1;
}

}  // namespace vorelin::bench::baseline
