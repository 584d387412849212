/* SPDX-License-Identifier: MIT */
/* The deployment fingerprint of the library a consumer loaded, computed through
   the exports as `vorelin info` computes it, for the consumers to compare with
   what the install records: VORELIN_FINGERPRINT of vorelin_fingerprint.h, and
   CONSUMER_FINGERPRINT, which each consumer's build defines from the CMake
   package's vorelin_FINGERPRINT or from pkg-config's fingerprint variable. */
#ifndef VORELIN_CONSUMER_FINGERPRINT_H
#define VORELIN_CONSUMER_FINGERPRINT_H

#include <stdint.h>
#include <string.h>

#include <vorelin.h>
#include <vorelin_fingerprint.h>

#define CONSUMER_FINGERPRINT_SIZE 34

/* The first 16 hex digits of the label's signature (as part1) and of its
   encryption under itself as password, joined by '-'; 0 when a call fails. */
static int LibraryFingerprint(char out[CONSUMER_FINGERPRINT_SIZE]) {
  static const char label[] = "vorelin deployment fingerprint";
  char signature[VORELIN_SIGNATURE_SIZE];
  char cipher[VORELIN_AES_HEX_SIZE(sizeof label - 1)];
  if (Vorelin_MakeSignature(label, "", "", signature) != 64 ||
      Vorelin_AESEncrypt(label, label, (int32_t)(sizeof label - 1), cipher, (uint32_t)(sizeof cipher - 1)) !=
          (int32_t)(sizeof cipher - 1)) {
    return 0;
  }
  memcpy(out, signature, 16);
  out[16] = '-';
  memcpy(out + 17, cipher, 16);
  out[33] = '\0';
  return 1;
}

#endif
