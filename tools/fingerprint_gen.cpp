// SPDX-License-Identifier: MIT
// Build helper: writes the deployment fingerprint of the given constants (the
// development defaults) as a header, computed with OpenSSL, so the tool can
// tell a library that carries them without knowing them.
//
//   vorelin_fingerprint_gen OUTPUT KEY_SALT IV_SALT SIGNING_KEY
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "fingerprint.h"

namespace {

using Bytes = std::basic_string<unsigned char>;

Bytes BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

Bytes Digest(const EVP_MD* type, const Bytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, type, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return {out, length};
}

Bytes HmacSha256(const Bytes& key, const Bytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(), data.size(),
                out, sizeof out, &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return {out, length};
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

Bytes Aes256Cbc(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  const std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  Bytes out(plain.size() + 16, 0);
  int length = 0;
  int last = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &last) != 1) {
    throw std::runtime_error("AES failed");
  }
  out.resize(static_cast<std::size_t>(length + last));
  return out;
}

std::string Hex16(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < 8; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0x0f];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT KEY_SALT IV_SALT SIGNING_KEY\n", argv[0]);
    return 2;
  }
  try {
    const std::string password = VORELIN_FINGERPRINT_PASSWORD;
    const Bytes key = Digest(EVP_sha256(), BytesOf(password + argv[2]));
    const Bytes iv = Digest(EVP_md5(), BytesOf(password + argv[3]));
    const std::string fingerprint = Hex16(HmacSha256(BytesOf(argv[4]), BytesOf(VORELIN_FINGERPRINT_LABEL))) +
                                    "-" + Hex16(Aes256Cbc(key, iv, BytesOf(VORELIN_FINGERPRINT_PAYLOAD)));
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
    std::fprintf(out,
                 "// Generated at build time from the development defaults. Do not edit.\n"
                 "#pragma once\n"
                 "inline constexpr char developmentFingerprint[] = \"%s\";\n",
                 fingerprint.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
