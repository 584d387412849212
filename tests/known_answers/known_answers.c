/* SPDX-License-Identifier: MIT */
#include "known_answers.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Marks an integer a row expects the module to leave alone. 1 << 40 is 1099511627776, beyond what
   an int32_t holds, so no value a row expects from the module can be mistaken for it. The four
   integer columns of DeviceCase are int64_t to make room for it. */
#define KA_ABSENT ((int64_t)1 << 40)
#define KA_GUARD 16          /* bytes past each output that must stay untouched */
#define KA_FILL ((char)0xA5) /* what untouched output bytes hold */
/* Preset for integer outputs. A row expecting exactly this value (1515870810) could not be told
   from an output never written. */
#define KA_INT_FILL 0x5A5A5A5A

/* The text must not be null, because the runner reads its first character to recognise the empty
   text. */
typedef struct {
  const char *name, *text, *key;
} CommKeyCase;
typedef struct {
  const char *name, *part1, *part2, *part3, *signature;
} SignatureCase;
/* The length is stored apart from the text, so the plaintext may contain zero bytes; strlen never
   measures it. */
typedef struct {
  const char *name, *password, *plain;
  int32_t plainLen;
  const char *hex;
} CipherCase;
/* A result of zero or more is the plaintext length, and that many bytes of plain are compared. A
   negative result means failure, and then plain is not read. */
typedef struct {
  const char *name, *password, *hex;
  int32_t result;
  const char *plain;
} DecryptCase;
/* A null text or a KA_ABSENT integer means the output must keep its fill. An empty string is
   different: it demands a zero byte at the start of the buffer. */
typedef struct {
  const char *name, *record;
  int32_t result;
  const char *plain, *mac, *nonce, *ip;
  int64_t ssh, brd, tsw, ccp;
} DeviceCase;

/* The table is included five times, and each time just one of these macros yields initialisers
   while the other four expand to nothing. All five therefore need a definition at every inclusion. */
#define KA_COMM_KEY(...)
#define KA_SIGNATURE(...)
#define KA_CIPHER(...)
#define KA_DECRYPT(...)
#define KA_DEVICE(...)

#undef KA_COMM_KEY
/* The trailing comma turns each table line into one array element. Argument order must match the
   field order of the struct, since the initialisers are positional. */
#define KA_COMM_KEY(name, text, key) {name, text, key},
static const CommKeyCase commKeyCases[] = {
#include "known_answers.inc"
};
#undef KA_COMM_KEY
/* Back to the empty form, or the next inclusion would put these rows into an array of another
   type. */
#define KA_COMM_KEY(...)

#undef KA_SIGNATURE
#define KA_SIGNATURE(name, p1, p2, p3, sig) {name, p1, p2, p3, sig},
static const SignatureCase signatureCases[] = {
#include "known_answers.inc"
};
#undef KA_SIGNATURE
#define KA_SIGNATURE(...)

#undef KA_CIPHER
#define KA_CIPHER(name, password, plain, len, hex) {name, password, plain, len, hex},
static const CipherCase cipherCases[] = {
#include "known_answers.inc"
};
#undef KA_CIPHER
#define KA_CIPHER(...)

#undef KA_DECRYPT
#define KA_DECRYPT(name, password, hex, result, plain) {name, password, hex, result, plain},
static const DecryptCase decryptCases[] = {
#include "known_answers.inc"
};
#undef KA_DECRYPT
#define KA_DECRYPT(...)

#undef KA_DEVICE
#define KA_DEVICE(name, record, result, plain, mac, nonce, ip, ssh, brd, tsw, ccp) \
  {name, record, result, plain, mac, nonce, ip, ssh, brd, tsw, ccp},
static const DeviceCase deviceCases[] = {
#include "known_answers.inc"
};
#undef KA_DEVICE

/* Works on true arrays only; given a pointer it would divide the pointer's size instead. */
#define KA_COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* Both functions read row 0, so the text and key belong together, and the table's first
   communication key row is what outside callers get. */
const char *FirstCommKeyText(void) { return commKeyCases[0].text; }
const char *FirstCommKey(void) { return commKeyCases[0].key; }

/* Quiet silences the message but not the counting. The condition is handed back so that a caller
   can skip checks that make no sense after a failure. */
static int Check(KnownAnswerResult *r, int ok, const char *name, const char *what) {
  r->checks++;
  if (!ok) {
    r->failures++;
    if (!r->quiet) printf("FAIL %s: %s\n", name, what);
  }
  return ok;
}

/* A buffer of size bytes plus a guard, all filled; freed by the caller. */
static char *Filled(size_t size) {
  char *buffer = (char *)malloc(size + KA_GUARD);
  if (buffer == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  memset(buffer, KA_FILL, size + KA_GUARD);
  return buffer;
}

/* Covers from up to but not including to; an empty range counts as untouched. A stray write of the
   fill value itself goes unnoticed. */
static int Untouched(const char *buffer, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (buffer[i] != KA_FILL) return 0;
  return 1;
}

static char *UpperCopy(const char *text) {
  size_t length = strlen(text);
  char *copy = Filled(length + 1);
  /* Running to i <= length copies the zero byte too. The cast matters because toupper is undefined
     for negative char values other than EOF. */
  for (size_t i = 0; i <= length; i++) copy[i] = (char)toupper((unsigned char)text[i]);
  return copy;
}

static void RunCommKeys(const KnownAnswerApi *api, KnownAnswerResult *r) {
  for (size_t i = 0; i < KA_COUNT(commKeyCases); i++) {
    const CommKeyCase *c = &commKeyCases[i];
    char *out = Filled(VORELIN_COMM_KEY_SIZE);
    int32_t n = api->makeCommKey(c->text, out);
    Check(r, n == 24, c->name, "returns 24");
    Check(r, memcmp(out, c->key, VORELIN_COMM_KEY_SIZE) == 0, c->name, "key and zero byte");
    Check(r, Untouched(out, VORELIN_COMM_KEY_SIZE, VORELIN_COMM_KEY_SIZE + KA_GUARD), c->name,
          "nothing written past the key");
    if (c->text[0] == '\0') {
      /* Refilled so that the key left by the first call cannot satisfy the check on the second. */
      memset(out, KA_FILL, VORELIN_COMM_KEY_SIZE);
      n = api->makeCommKey(NULL, out);
      Check(r, n == 24 && memcmp(out, c->key, VORELIN_COMM_KEY_SIZE) == 0, c->name,
            "null text is the empty text");
    }
    free(out);
  }
  Check(r, api->makeCommKey("abc", NULL) == 0, "comm-key/null-output", "returns 0");
}

static void RunSignatures(const KnownAnswerApi *api, KnownAnswerResult *r) {
  for (size_t i = 0; i < KA_COUNT(signatureCases); i++) {
    const SignatureCase *c = &signatureCases[i];
    char *out = Filled(VORELIN_SIGNATURE_SIZE);
    int32_t n = api->makeSignature(c->part1, c->part2, c->part3, out);
    Check(r, n == 64, c->name, "returns 64");
    Check(r, memcmp(out, c->signature, VORELIN_SIGNATURE_SIZE) == 0, c->name, "signature and zero byte");
    Check(r, Untouched(out, VORELIN_SIGNATURE_SIZE, VORELIN_SIGNATURE_SIZE + KA_GUARD), c->name,
          "nothing written past the signature");
    /* Every empty part may be passed as a null pointer instead. */
    const char *p1 = c->part1[0] ? c->part1 : NULL;
    const char *p2 = c->part2[0] ? c->part2 : NULL;
    const char *p3 = c->part3[0] ? c->part3 : NULL;
    if (!p1 || !p2 || !p3) {
      memset(out, KA_FILL, VORELIN_SIGNATURE_SIZE);
      n = api->makeSignature(p1, p2, p3, out);
      Check(r, n == 64 && memcmp(out, c->signature, VORELIN_SIGNATURE_SIZE) == 0, c->name,
            "null parts are empty parts");
    }
    free(out);
  }
  Check(r, api->makeSignature("a", "b", "c", NULL) == 0, "signature/null-output", "returns 0");
}

/* Decrypts hex in place and compares with the expected result. */
static void CheckDecrypt(const KnownAnswerApi *api, KnownAnswerResult *r, const char *name,
                         const char *password, const char *hex, int32_t expected, const char *plain) {
  size_t length = strlen(hex);
  char *buffer = Filled(length + 1);
  memcpy(buffer, hex, length + 1);
  /* The reserved arguments carry values that must make no difference. */
  int32_t n = api->aesDecrypt(password, 0x7fffffff, -1, buffer, (int32_t)0x80000000u);
  /* After a wrong result the content checks are skipped, since the expected length no longer
     describes what the buffer holds. */
  if (!Check(r, n == expected, name, "decrypt result")) {
    free(buffer);
    return;
  }
  if (expected < 0) {
    Check(r, memcmp(buffer, hex, length + 1) == 0, name, "text left as it was on failure");
  } else {
    /* Only the plaintext bytes are compared; whatever follows them within the old hex text is left
       open. */
    Check(r, memcmp(buffer, plain, (size_t)expected) == 0, name, "plaintext");
  }
  Check(r, Untouched(buffer, length + 1, length + 1 + KA_GUARD), name, "nothing written past the text");
  free(buffer);
}

static void RunCiphers(const KnownAnswerApi *api, KnownAnswerResult *r) {
  for (size_t i = 0; i < KA_COUNT(cipherCases); i++) {
    const CipherCase *c = &cipherCases[i];
    size_t hexLength = strlen(c->hex);
    /* The capacity passed to the module leaves out the zero byte. For 32 hex digits the buffer has
       33 bytes before the guard, 32 must succeed and fill all 33, and 31 must fail. */
    uint32_t exact = (uint32_t)hexLength;
    char *out = Filled(hexLength + 1);

    int32_t n = api->aesEncrypt(c->password, c->plain, c->plainLen, out, exact);
    Check(r, n == (int32_t)hexLength, c->name, "encrypt returns the hex length");
    Check(r, memcmp(out, c->hex, hexLength + 1) == 0, c->name, "ciphertext and zero byte");
    Check(r, Untouched(out, hexLength + 1, hexLength + 1 + KA_GUARD), c->name,
          "nothing written past the ciphertext");

    memset(out, KA_FILL, hexLength + 1 + KA_GUARD);
    n = api->aesEncrypt(c->password, c->plain, c->plainLen, out, exact - 1);
    Check(r, n == -1, c->name, "one byte too small: -1");
    Check(r, Untouched(out, 0, hexLength + 1 + KA_GUARD), c->name, "one byte too small: output untouched");

    if (c->plainLen == 0) {
      memset(out, KA_FILL, hexLength + 1 + KA_GUARD);
      n = api->aesEncrypt(c->password, NULL, 0, out, exact);
      Check(r, n == (int32_t)hexLength && memcmp(out, c->hex, hexLength + 1) == 0, c->name,
            "null plaintext of length 0");
    }
    free(out);

    CheckDecrypt(api, r, c->name, c->password, c->hex, c->plainLen, c->plain);
    /* Hex digits must be accepted in either case, so the same ciphertext in capitals has to give
       the same plaintext. */
    char *upper = UpperCopy(c->hex);
    CheckDecrypt(api, r, c->name, c->password, upper, c->plainLen, c->plain);
    free(upper);
  }

  char out[80];
  memset(out, KA_FILL, sizeof out);
  Check(r, api->aesEncrypt("pw", "abc", -1, out, sizeof out - 1) == -1, "cipher/negative-length",
        "returns -1");
  /* Has to come before the calls below, which share this buffer without refilling it. */
  Check(r, Untouched(out, 0, sizeof out), "cipher/negative-length", "output untouched");
  Check(r, api->aesEncrypt(NULL, "abc", 3, out, sizeof out - 1) == -1, "cipher/null-password", "returns -1");
  Check(r, api->aesEncrypt("pw", NULL, 3, out, sizeof out - 1) == -1, "cipher/null-plain", "returns -1");
  Check(r, api->aesEncrypt("pw", "abc", 3, NULL, sizeof out - 1) == -1, "cipher/null-output", "returns -1");
  /* A writable array, because decryption works in place and a string literal must not be modified. */
  char hex[] = "00112233445566778899aabbccddeeff";
  Check(r, api->aesDecrypt(NULL, 0, 0, hex, 0) == -1, "decrypt/null-password", "returns -1");
  Check(r, strcmp(hex, "00112233445566778899aabbccddeeff") == 0, "decrypt/null-password",
        "text left as it was");
  Check(r, api->aesDecrypt("pw", 0, 0, NULL, 0) == -1, "decrypt/null-text", "returns -1");
}

static void RunDecrypts(const KnownAnswerApi *api, KnownAnswerResult *r) {
  for (size_t i = 0; i < KA_COUNT(decryptCases); i++) {
    const DecryptCase *c = &decryptCases[i];
    CheckDecrypt(api, r, c->name, c->password, c->hex, c->result, c->plain);
  }
}

static void CheckTextOutput(KnownAnswerResult *r, const char *name, const char *what, const char *buffer,
                            size_t size, const char *expected) {
  if (expected == NULL) {
    Check(r, Untouched(buffer, 0, size + KA_GUARD), name, what);
  } else {
    size_t length = strlen(expected);
    Check(r, memcmp(buffer, expected, length + 1) == 0, name, what);
    /* Bytes between the text's end and size may hold anything. With size 41 and a 7-character
       text, bytes 0 to 7 are compared, 8 to 40 ignored, and 41 to 56 must keep the fill. */
    Check(r, Untouched(buffer, size, size + KA_GUARD), name, what);
  }
}

static void CheckIntOutput(KnownAnswerResult *r, const char *name, const char *what, int32_t value,
                           int64_t expected) {
  if (expected == KA_ABSENT) {
    Check(r, value == KA_INT_FILL, name, what);
  } else {
    Check(r, (int64_t)value == expected, name, what);
  }
}

static void RunDevices(const KnownAnswerApi *api, KnownAnswerResult *r) {
  for (size_t i = 0; i < KA_COUNT(deviceCases); i++) {
    const DeviceCase *c = &deviceCases[i];
    /* Each text output gets as much room as the record with its zero byte, so a longer output
       would run into the guard. */
    size_t size = strlen(c->record) + 1;
    char *plain = Filled(size), *mac = Filled(size), *nonce = Filled(size), *ip = Filled(size);
    int32_t ssh = KA_INT_FILL, brd = KA_INT_FILL, tsw = KA_INT_FILL, ccp = KA_INT_FILL;

    int32_t n = api->decryptDeviceInfo(c->record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip);
    if (Check(r, n == c->result, c->name, "result")) {
      /* Plaintext and nonce are expected only with result 1. The other outputs follow the row
         whatever the result, so a failing row must itself say which of them stay untouched. */
      int opened = c->result == 1;
      CheckTextOutput(r, c->name, "plaintext", plain, size, opened ? c->plain : NULL);
      CheckTextOutput(r, c->name, "nonce", nonce, size, opened ? c->nonce : NULL);
      CheckTextOutput(r, c->name, "MAC", mac, size, c->mac);
      CheckTextOutput(r, c->name, "IP", ip, size, c->ip);
      CheckIntOutput(r, c->name, "ssh", ssh, c->ssh);
      CheckIntOutput(r, c->name, "brd", brd, c->brd);
      CheckIntOutput(r, c->name, "tsw", tsw, c->tsw);
      CheckIntOutput(r, c->name, "ccp", ccp, c->ccp);
    }
    /* Every output may be null. */
    n = api->decryptDeviceInfo(c->record, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    Check(r, n == c->result, c->name, "result with every output null");
    free(plain);
    free(mac);
    free(nonce);
    free(ip);
  }
  Check(r, api->decryptDeviceInfo(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0,
        "device/null-record", "returns 0");
}

/* Counts are added with plain increments and never reset here: the caller zeroes the result and
   sets quiet first, and concurrent runs need a result each. */
void RunKnownAnswers(const KnownAnswerApi *api, KnownAnswerResult *result) {
  RunCommKeys(api, result);
  RunSignatures(api, result);
  RunCiphers(api, result);
  RunDecrypts(api, result);
  RunDevices(api, result);
}

long RunAndReportKnownAnswers(const KnownAnswerApi *api, const char *label) {
  KnownAnswerResult result = {0, 0, 0};
  RunKnownAnswers(api, &result);
  printf("%s: %ld checks, %ld failed\n", label, result.checks, result.failures);
  if (result.checks == 0) return 1;
  return result.failures;
}
