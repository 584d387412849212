// SPDX-License-Identifier: MIT
// OpenSSL's low-level SHA-256 and MD5, for the strongest baseline: their
// state lives on the caller's stack and they share no object between
// threads. (OpenSSL 3's one-shot SHA256() fetches the digest and allocates a
// context on every call, which writes the shared digest's reference count.)
// They are deprecated in OpenSSL 3; the benchmarks use them only here, to hold
// the library against the fastest derivation a program could write.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "lowlevel_digests.h"

#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

namespace vorelin::bench::baseline {

void LowLevelSha256(const void* a, std::size_t aLength, const void* b, std::size_t bLength,
                    unsigned char* out, bool wipe) {
  SHA256_CTX c;
  SHA256_Init(&c);
  SHA256_Update(&c, a, aLength);
  SHA256_Update(&c, b, bLength);
  SHA256_Final(out, &c);
  if (wipe) OPENSSL_cleanse(&c, sizeof(c));
}

void LowLevelMd5(const void* a, std::size_t aLength, const void* b, std::size_t bLength, unsigned char* out,
                 bool wipe) {
  MD5_CTX c;
  MD5_Init(&c);
  MD5_Update(&c, a, aLength);
  MD5_Update(&c, b, bLength);
  MD5_Final(out, &c);
  if (wipe) OPENSSL_cleanse(&c, sizeof(c));
}

}  // namespace vorelin::bench::baseline
