/* SPDX-License-Identifier: MIT */
#include "known_answers.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KA_ABSENT ((int64_t)1 << 40)
#define KA_GUARD 16           /* bytes past each output that must stay untouched */
#define KA_FILL ((char)0xA5)  /* what untouched output bytes hold */
#define KA_INT_FILL 0x5A5A5A5A

typedef struct {
  const char *name, *text, *key;
} comm_key_case;
typedef struct {
  const char *name, *part1, *part2, *part3, *signature;
} signature_case;
typedef struct {
  const char *name, *password, *plain;
  int32_t plain_len;
  const char *hex;
} cipher_case;
typedef struct {
  const char *name, *password, *hex;
  int32_t result;
  const char *plain;
} decrypt_case;
typedef struct {
  const char *name, *record;
  int32_t result;
  const char *plain, *mac, *nonce, *ip;
  int64_t ssh, brd, tsw, ccp;
} device_case;

#define KA_COMM_KEY(...)
#define KA_SIGNATURE(...)
#define KA_CIPHER(...)
#define KA_DECRYPT(...)
#define KA_DEVICE(...)

#undef KA_COMM_KEY
#define KA_COMM_KEY(name, text, key) {name, text, key},
static const comm_key_case comm_key_cases[] = {
#include "known_answers.inc"
};
#undef KA_COMM_KEY
#define KA_COMM_KEY(...)

#undef KA_SIGNATURE
#define KA_SIGNATURE(name, p1, p2, p3, sig) {name, p1, p2, p3, sig},
static const signature_case signature_cases[] = {
#include "known_answers.inc"
};
#undef KA_SIGNATURE
#define KA_SIGNATURE(...)

#undef KA_CIPHER
#define KA_CIPHER(name, password, plain, len, hex) {name, password, plain, len, hex},
static const cipher_case cipher_cases[] = {
#include "known_answers.inc"
};
#undef KA_CIPHER
#define KA_CIPHER(...)

#undef KA_DECRYPT
#define KA_DECRYPT(name, password, hex, result, plain) {name, password, hex, result, plain},
static const decrypt_case decrypt_cases[] = {
#include "known_answers.inc"
};
#undef KA_DECRYPT
#define KA_DECRYPT(...)

#undef KA_DEVICE
#define KA_DEVICE(name, record, result, plain, mac, nonce, ip, ssh, brd, tsw, ccp) \
  {name, record, result, plain, mac, nonce, ip, ssh, brd, tsw, ccp},
static const device_case device_cases[] = {
#include "known_answers.inc"
};
#undef KA_DEVICE

#define KA_COUNT(array) (sizeof(array) / sizeof((array)[0]))

const char *ka_first_comm_key_text(void) { return comm_key_cases[0].text; }
const char *ka_first_comm_key(void) { return comm_key_cases[0].key; }

static int check(ka_result *r, int ok, const char *name, const char *what) {
  r->checks++;
  if (!ok) {
    r->failures++;
    if (!r->quiet) printf("FAIL %s: %s\n", name, what);
  }
  return ok;
}

/* A buffer of size bytes plus a guard, all filled; freed by the caller. */
static char *filled(size_t size) {
  char *buffer = (char *)malloc(size + KA_GUARD);
  if (buffer == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  memset(buffer, KA_FILL, size + KA_GUARD);
  return buffer;
}

static int untouched(const char *buffer, size_t from, size_t to) {
  for (size_t i = from; i < to; i++)
    if (buffer[i] != KA_FILL) return 0;
  return 1;
}

static char *upper_copy(const char *text) {
  size_t length = strlen(text);
  char *copy = filled(length + 1);
  for (size_t i = 0; i <= length; i++) copy[i] = (char)toupper((unsigned char)text[i]);
  return copy;
}

static void run_comm_keys(const ka_api *api, ka_result *r) {
  for (size_t i = 0; i < KA_COUNT(comm_key_cases); i++) {
    const comm_key_case *c = &comm_key_cases[i];
    char *out = filled(VORELIN_COMM_KEY_SIZE);
    int32_t n = api->make_comm_key(c->text, out);
    check(r, n == 24, c->name, "returns 24");
    check(r, memcmp(out, c->key, VORELIN_COMM_KEY_SIZE) == 0, c->name, "key and zero byte");
    check(r, untouched(out, VORELIN_COMM_KEY_SIZE, VORELIN_COMM_KEY_SIZE + KA_GUARD), c->name,
          "nothing written past the key");
    if (c->text[0] == '\0') {
      memset(out, KA_FILL, VORELIN_COMM_KEY_SIZE);
      n = api->make_comm_key(NULL, out);
      check(r, n == 24 && memcmp(out, c->key, VORELIN_COMM_KEY_SIZE) == 0, c->name,
            "null text is the empty text");
    }
    free(out);
  }
  check(r, api->make_comm_key("abc", NULL) == 0, "comm-key/null-output", "returns 0");
}

static void run_signatures(const ka_api *api, ka_result *r) {
  for (size_t i = 0; i < KA_COUNT(signature_cases); i++) {
    const signature_case *c = &signature_cases[i];
    char *out = filled(VORELIN_SIGNATURE_SIZE);
    int32_t n = api->make_signature(c->part1, c->part2, c->part3, out);
    check(r, n == 64, c->name, "returns 64");
    check(r, memcmp(out, c->signature, VORELIN_SIGNATURE_SIZE) == 0, c->name,
          "signature and zero byte");
    check(r, untouched(out, VORELIN_SIGNATURE_SIZE, VORELIN_SIGNATURE_SIZE + KA_GUARD), c->name,
          "nothing written past the signature");
    /* Every empty part may be passed as a null pointer instead. */
    const char *p1 = c->part1[0] ? c->part1 : NULL;
    const char *p2 = c->part2[0] ? c->part2 : NULL;
    const char *p3 = c->part3[0] ? c->part3 : NULL;
    if (!p1 || !p2 || !p3) {
      memset(out, KA_FILL, VORELIN_SIGNATURE_SIZE);
      n = api->make_signature(p1, p2, p3, out);
      check(r, n == 64 && memcmp(out, c->signature, VORELIN_SIGNATURE_SIZE) == 0, c->name,
            "null parts are empty parts");
    }
    free(out);
  }
  check(r, api->make_signature("a", "b", "c", NULL) == 0, "signature/null-output", "returns 0");
}

/* Decrypts hex in place and compares with the expected result. */
static void check_decrypt(const ka_api *api, ka_result *r, const char *name, const char *password,
                          const char *hex, int32_t expected, const char *plain) {
  size_t length = strlen(hex);
  char *buffer = filled(length + 1);
  memcpy(buffer, hex, length + 1);
  /* The reserved arguments carry values that must make no difference. */
  int32_t n = api->aes_decrypt(password, 0x7fffffff, -1, buffer, (int32_t)0x80000000u);
  if (!check(r, n == expected, name, "decrypt result")) {
    free(buffer);
    return;
  }
  if (expected < 0) {
    check(r, memcmp(buffer, hex, length + 1) == 0, name, "text left as it was on failure");
  } else {
    check(r, memcmp(buffer, plain, (size_t)expected) == 0, name, "plaintext");
  }
  check(r, untouched(buffer, length + 1, length + 1 + KA_GUARD), name,
        "nothing written past the text");
  free(buffer);
}

static void run_ciphers(const ka_api *api, ka_result *r) {
  for (size_t i = 0; i < KA_COUNT(cipher_cases); i++) {
    const cipher_case *c = &cipher_cases[i];
    size_t hex_length = strlen(c->hex);
    uint32_t exact = (uint32_t)hex_length;
    char *out = filled(hex_length + 1);

    int32_t n = api->aes_encrypt(c->password, c->plain, c->plain_len, out, exact);
    check(r, n == (int32_t)hex_length, c->name, "encrypt returns the hex length");
    check(r, memcmp(out, c->hex, hex_length + 1) == 0, c->name, "ciphertext and zero byte");
    check(r, untouched(out, hex_length + 1, hex_length + 1 + KA_GUARD), c->name,
          "nothing written past the ciphertext");

    memset(out, KA_FILL, hex_length + 1 + KA_GUARD);
    n = api->aes_encrypt(c->password, c->plain, c->plain_len, out, exact - 1);
    check(r, n == -1, c->name, "one byte too small: -1");
    check(r, untouched(out, 0, hex_length + 1 + KA_GUARD), c->name,
          "one byte too small: output untouched");

    if (c->plain_len == 0) {
      memset(out, KA_FILL, hex_length + 1 + KA_GUARD);
      n = api->aes_encrypt(c->password, NULL, 0, out, exact);
      check(r, n == (int32_t)hex_length && memcmp(out, c->hex, hex_length + 1) == 0, c->name,
            "null plaintext of length 0");
    }
    free(out);

    check_decrypt(api, r, c->name, c->password, c->hex, c->plain_len, c->plain);
    char *upper = upper_copy(c->hex);
    check_decrypt(api, r, c->name, c->password, upper, c->plain_len, c->plain);
    free(upper);
  }

  char out[80];
  memset(out, KA_FILL, sizeof out);
  check(r, api->aes_encrypt("pw", "abc", -1, out, sizeof out - 1) == -1, "cipher/negative-length",
        "returns -1");
  check(r, untouched(out, 0, sizeof out), "cipher/negative-length", "output untouched");
  check(r, api->aes_encrypt(NULL, "abc", 3, out, sizeof out - 1) == -1, "cipher/null-password",
        "returns -1");
  check(r, api->aes_encrypt("pw", NULL, 3, out, sizeof out - 1) == -1, "cipher/null-plain",
        "returns -1");
  check(r, api->aes_encrypt("pw", "abc", 3, NULL, sizeof out - 1) == -1, "cipher/null-output",
        "returns -1");
  char hex[] = "00112233445566778899aabbccddeeff";
  check(r, api->aes_decrypt(NULL, 0, 0, hex, 0) == -1, "decrypt/null-password", "returns -1");
  check(r, strcmp(hex, "00112233445566778899aabbccddeeff") == 0, "decrypt/null-password",
        "text left as it was");
  check(r, api->aes_decrypt("pw", 0, 0, NULL, 0) == -1, "decrypt/null-text", "returns -1");
}

static void run_decrypts(const ka_api *api, ka_result *r) {
  for (size_t i = 0; i < KA_COUNT(decrypt_cases); i++) {
    const decrypt_case *c = &decrypt_cases[i];
    check_decrypt(api, r, c->name, c->password, c->hex, c->result, c->plain);
  }
}

static void check_text_output(ka_result *r, const char *name, const char *what, const char *buffer,
                              size_t size, const char *expected) {
  if (expected == NULL) {
    check(r, untouched(buffer, 0, size + KA_GUARD), name, what);
  } else {
    size_t length = strlen(expected);
    check(r, memcmp(buffer, expected, length + 1) == 0, name, what);
    check(r, untouched(buffer, size, size + KA_GUARD), name, what);
  }
}

static void check_int_output(ka_result *r, const char *name, const char *what, int32_t value,
                             int64_t expected) {
  if (expected == KA_ABSENT) {
    check(r, value == KA_INT_FILL, name, what);
  } else {
    check(r, (int64_t)value == expected, name, what);
  }
}

static void run_devices(const ka_api *api, ka_result *r) {
  for (size_t i = 0; i < KA_COUNT(device_cases); i++) {
    const device_case *c = &device_cases[i];
    size_t size = strlen(c->record) + 1;
    char *plain = filled(size), *mac = filled(size), *nonce = filled(size), *ip = filled(size);
    int32_t ssh = KA_INT_FILL, brd = KA_INT_FILL, tsw = KA_INT_FILL, ccp = KA_INT_FILL;

    int32_t n =
        api->decrypt_device_info(c->record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip);
    if (check(r, n == c->result, c->name, "result")) {
      int opened = c->result == 1;
      check_text_output(r, c->name, "plaintext", plain, size, opened ? c->plain : NULL);
      check_text_output(r, c->name, "nonce", nonce, size, opened ? c->nonce : NULL);
      check_text_output(r, c->name, "MAC", mac, size, c->mac);
      check_text_output(r, c->name, "IP", ip, size, c->ip);
      check_int_output(r, c->name, "ssh", ssh, c->ssh);
      check_int_output(r, c->name, "brd", brd, c->brd);
      check_int_output(r, c->name, "tsw", tsw, c->tsw);
      check_int_output(r, c->name, "ccp", ccp, c->ccp);
    }
    /* Every output may be null. */
    n = api->decrypt_device_info(c->record, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    check(r, n == c->result, c->name, "result with every output null");
    free(plain);
    free(mac);
    free(nonce);
    free(ip);
  }
  check(r, api->decrypt_device_info(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0,
        "device/null-record", "returns 0");
}

void ka_run_all(const ka_api *api, ka_result *result) {
  run_comm_keys(api, result);
  run_signatures(api, result);
  run_ciphers(api, result);
  run_decrypts(api, result);
  run_devices(api, result);
}

long ka_run_and_report(const ka_api *api, const char *label) {
  ka_result result = {0, 0, 0};
  ka_run_all(api, &result);
  printf("%s: %ld checks, %ld failed\n", label, result.checks, result.failures);
  if (result.checks == 0) return 1;
  return result.failures;
}
