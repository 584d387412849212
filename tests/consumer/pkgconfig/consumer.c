/* SPDX-License-Identifier: MIT */
/* Encryption, device records and the recorded fingerprint through the installed library. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vorelin.h>

#include "../fingerprint.h"

/* Encrypts and decrypts a binary payload through the public C header, then builds a device record
   with the same encryption and opens it. Each failed Expect prints a line and raises failures, and
   main returns 1 if there were any. The second half needs Vorelin_AESEncrypt to work, since the
   record's data field is made with it. */
static int failures = 0;

static void Expect(int passed, const char *what) {
  if (!passed) {
    fprintf(stderr, "pkg-config consumer: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* Binary payload: zero bytes inside and at the end. */
  static const char payload[20] = {'p', 'a', 'y', 0, 'l', 'o', 'a', 'd', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  char hex[64 + 1];
  Expect(Vorelin_AESEncrypt("pw", payload, 20, hex, 64) == 64, "Vorelin_AESEncrypt returns 64");
  Expect(strlen(hex) == 64, "the hex text ends in a zero byte");
  char tooSmall[32 + 1] = "untouched";
  Expect(Vorelin_AESEncrypt("pw", payload, 20, tooSmall, 32) == -1, "a short hexOut is refused");
  Expect(strcmp(tooSmall, "untouched") == 0, "a refused hexOut is untouched");

  char buffer[64 + 1];
  memcpy(buffer, hex, sizeof buffer);
  Expect(Vorelin_AESDecrypt("pw", 0, 0, buffer, 0) == 20, "Vorelin_AESDecrypt returns 20");
  Expect(memcmp(buffer, payload, 20) == 0, "decryption gives the payload back");

  /* A device record as a device would make it: the payload under the nonce. */
  const char *inner = "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4";
  char data[VORELIN_AES_HEX_LENGTH(64) + 1];
  Expect(Vorelin_AESEncrypt("n0nce", inner, (int32_t)strlen(inner), data, sizeof data - 1) > 0,
         "the record's data encrypts");
  char record[sizeof data + 32];
  snprintf(record, sizeof record, "data=%s,nonce=n0nce", data);
  char plain[sizeof record];
  char mac[sizeof record];
  char nonce[sizeof record];
  char ip[sizeof record];
  int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
  Expect(Vorelin_DecryptDeviceInfo(record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip) == 1,
         "the record opens");
  Expect(strcmp(plain, inner) == 0 && strcmp(nonce, "n0nce") == 0, "payload and nonce");
  Expect(strcmp(mac, "00:11:22:33:44:55") == 0 && strcmp(ip, "192.0.2.7") == 0, "MAC and IP");
  Expect(ssh == 1 && brd == 2 && tsw == 3 && ccp == -4, "the four integers");
  Expect(Vorelin_DecryptDeviceInfo("data=00", plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip) == 0,
         "a record without a nonce does not open");

  /* What the install records is the library's own fingerprint. */
  char fingerprint[CONSUMER_FINGERPRINT_SIZE] = "";
  Expect(LibraryFingerprint(fingerprint), "the fingerprint computed through the exports");
  Expect(strcmp(VORELIN_FINGERPRINT, fingerprint) == 0,
         "vorelin_fingerprint.h gives the library's fingerprint");
  Expect(strcmp(CONSUMER_FINGERPRINT, fingerprint) == 0,
         "pkg-config's fingerprint variable is the library's fingerprint");

  if (failures != 0) return 1;
  printf("pkg-config consumer: ok (fingerprint %s)\n", fingerprint);
  return 0;
}
