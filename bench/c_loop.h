/* SPDX-License-Identifier: MIT */
/* The one C baseline of every binding's cost command: the calls a binding
 * makes, in a loop that never leaves C, on the inputs every binding times.
 * bench/c_loop.c runs it from the command line on a library it loads; a
 * binding that links the library (Go's cgo) includes this header and calls
 * the loops directly. Plain C99: the functions take the exports as pointers,
 * so the header needs neither vorelin.h nor a link. */
#ifndef VORELIN_BENCH_C_LOOP_H
#define VORELIN_BENCH_C_LOOP_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t (*VorelinLoopEncryptFn)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t (*VorelinLoopDecryptFn)(const char *, int32_t, int32_t, char *, int32_t);
typedef int32_t (*VorelinLoopRecordFn)(const char *, char *, char *, char *, int32_t *, int32_t *, int32_t *,
                                       int32_t *, char *);

/* The inputs: a 64-byte payload of zeros under "password", and the library
 * benchmark's typical device record (bench/vorelin_bench.cpp, DeviceInfo_50B):
 * six fields around an inner record of 50 bytes, whose tsw and ccp are
 * absent, under the nonce "5f3a9c1e77d24b08". */
#define VORELIN_LOOP_PASSWORD "password"
#define VORELIN_LOOP_NONCE "5f3a9c1e77d24b08"
#define VORELIN_LOOP_INNER "MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd"

/* Writes the typical record into out (at least 256 bytes); 0 when the
 * library refuses to encrypt its inner record. */
static int VorelinLoopRecordText(VorelinLoopEncryptFn encrypt, char *out) {
  char hex[129];
  if (encrypt(VORELIN_LOOP_NONCE, VORELIN_LOOP_INNER, (int32_t)strlen(VORELIN_LOOP_INNER), hex, 128) != 128) {
    return 0;
  }
  snprintf(out, 256, "id=sensor-0042,ver=2,data=%s,nonce=" VORELIN_LOOP_NONCE ",zone=3", hex);
  return 1;
}

/* Each loop returns how many calls succeeded. */
static int64_t VorelinLoopEncrypt64(VorelinLoopEncryptFn encrypt, int64_t iterations) {
  static const char payload[64] = {0};
  char hex[161];
  int64_t done = 0;
  for (int64_t i = 0; i < iterations; ++i)
    done += encrypt(VORELIN_LOOP_PASSWORD, payload, 64, hex, 160) == 160;
  return done;
}

static int64_t VorelinLoopRecord(VorelinLoopRecordFn open, const char *record, int64_t iterations) {
  const size_t size = strlen(record) + 1;
  char *texts = (char *)malloc(4 * size);
  int64_t done = 0;
  for (int64_t i = 0; texts != NULL && i < iterations; ++i) {
    int32_t ints[4];
    done += open(record, texts, texts + size, texts + 2 * size, &ints[0], &ints[1], &ints[2], &ints[3],
                 texts + 3 * size) == 1;
  }
  free(texts);
  return done;
}

/* Decrypts hex (its length) once, in a copy, as a binding hands its text to
 * the library; 1 when it decrypts. */
static int VorelinLoopDecryptOnce(VorelinLoopDecryptFn decrypt, const char *hex, size_t length) {
  char *copy = (char *)malloc(length + 1);
  if (copy == NULL) return 0;
  memcpy(copy, hex, length + 1);
  const int ok = decrypt(VORELIN_LOOP_PASSWORD, 0, 0, copy, 0) >= 0;
  free(copy);
  return ok;
}

#endif
