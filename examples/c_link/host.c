/* SPDX-License-Identifier: MIT */
/* A host that links libvorelin: the buffer sizes each function needs, and
 * what its results mean. Exits 1 if any result is not as expected. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorelin.h>

/* The hex ciphertext of len bytes, in a new buffer the caller frees; NULL
 * when memory runs out or the library refuses. */
static char *EncryptToHex(const char *password, const void *plain, int32_t len) {
  if (len < 0 || len > VORELIN_AES_MAX_PLAIN_LENGTH) {
    return NULL;
  }
  /* hexOutSize is the text's length; the buffer holds one byte more, the
   * zero byte. Both macros are uint64_t: below the limit each fits, and the
   * casts say so (-Wconversion warns without them). */
  const uint32_t hexLength = (uint32_t)VORELIN_AES_HEX_LENGTH(len);
  char *hex = malloc((size_t)VORELIN_AES_HEX_SIZE(len));
  if (hex != NULL && Vorelin_AESEncrypt(password, plain, len, hex, hexLength) < 0) {
    free(hex);
    hex = NULL;
  }
  return hex;
}

/* Decrypts hex in place; returns the payload length, or -1 for a wrong
 * password or damaged text (hex is then unchanged). No zero byte is added. */
static int32_t DecryptInPlace(const char *password, char *hex) {
  return Vorelin_AESDecrypt(password, 0, 0, hex, 0);
}

static int failures = 0;

static void Expect(int passed, const char *what) {
  if (!passed) {
    fprintf(stderr, "c_link: FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  char key[VORELIN_COMM_KEY_SIZE];
  Vorelin_MakeCommKey("abc", key);
  Expect(strcmp(key, "kAFQmDzST7DWlj99KOF/cg==") == 0, "communication key of \"abc\"");

  char signature[VORELIN_SIGNATURE_SIZE];
  Expect(Vorelin_MakeSignature("GET /v1/status", "1700000000", "device-0042", signature) == 64,
         "a signature has 64 hex digits");

  const char payload[] = "binary\0payload"; /* 15 bytes with the final zero byte */
  char *hex = EncryptToHex("host password", payload, (int32_t)sizeof payload);
  Expect(hex != NULL && strlen(hex) == 32, "15 bytes encrypt to one block, 32 hex digits");
  if (hex != NULL) {
    char *copy = malloc(strlen(hex) + 1);
    if (copy != NULL) {
      strcpy(copy, hex);
      Expect(DecryptInPlace("wrong password", copy) == -1 && strcmp(copy, hex) == 0,
             "a wrong password fails and leaves the text as it was");
      free(copy);
    }
    const int32_t length = DecryptInPlace("host password", hex);
    Expect(length == (int32_t)sizeof payload && memcmp(hex, payload, sizeof payload) == 0,
           "decryption gives the payload back");
    free(hex);
  }

  /* A device record, sealed as a device would seal it, then opened. */
  const char *inner = "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4";
  char *data = EncryptToHex("a1b2c3d4", inner, (int32_t)strlen(inner));
  if (data != NULL) {
    const size_t recordSize = strlen(data) + 32;
    char *record = malloc(recordSize);
    /* Each text output must hold VORELIN_DEVICE_TEXT_SIZE(strlen(record)) bytes. */
    char *outputs = malloc(4 * recordSize);
    if (record != NULL && outputs != NULL) {
      snprintf(record, recordSize, "data=%s,nonce=a1b2c3d4", data);
      char *plain = outputs, *mac = outputs + recordSize;
      char *nonce = outputs + 2 * recordSize, *ip = outputs + 3 * recordSize;
      int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
      const int32_t opened = Vorelin_DecryptDeviceInfo(record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip);
      Expect(opened == 1 && strcmp(plain, inner) == 0 && strcmp(nonce, "a1b2c3d4") == 0,
             "the record opens to its payload and nonce");
      Expect(strcmp(mac, "00:11:22:33:44:55") == 0 && strcmp(ip, "192.0.2.7") == 0 && ssh == 1 && brd == 2 &&
                 tsw == 3 && ccp == -4,
             "the payload's fields");
    } else {
      Expect(0, "memory for the record");
    }
    free(outputs);
    free(record);
    free(data);
  } else {
    Expect(0, "the record's data");
  }

  if (failures != 0) {
    return 1;
  }
  printf("c_link: all results as expected (communication key %s)\n", key);
  return 0;
}
