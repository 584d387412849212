/* SPDX-License-Identifier: MIT */
/* The C side of the cost measurement: one export called in a loop on the
 * library at argv[1], printing the nanoseconds per call.
 *   c_loop LIBRARY encrypt64|record ITERATIONS */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int32_t (*EncryptFn)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t (*RecordFn)(const char *, char *, char *, char *, int32_t *, int32_t *, int32_t *, int32_t *,
                            char *);

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  void *library = dlopen(argv[1], RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const long iterations = atol(argv[3]);
  EncryptFn encrypt = (EncryptFn)dlsym(library, "Vorelin_AESEncrypt");
  RecordFn record = (RecordFn)dlsym(library, "Vorelin_DecryptDeviceInfo");
  if (encrypt == NULL || record == NULL) return 1;
  char payload[64] = {0};
  char hex[161];
  double start = 0;
  if (strcmp(argv[2], "encrypt64") == 0) {
    start = Now();
    for (long i = 0; i < iterations; ++i) {
      if (encrypt("password", payload, 64, hex, 160) != 160) return 1;
    }
  } else {
    /* The record of the vectors' "every field" case. */
    char text[256];
    const char *inner = "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4";
    char innerHex[161];
    if (encrypt("a1b2c3d4", inner, (int32_t)strlen(inner), innerHex, 160) < 0) return 1;
    snprintf(text, sizeof text, "data=%s,nonce=a1b2c3d4", innerHex);
    const size_t size = strlen(text) + 1;
    char *out = malloc(4 * size);
    int32_t ints[4];
    if (out == NULL) return 1;
    start = Now();
    for (long i = 0; i < iterations; ++i) {
      if (record(text, out, out + size, out + 2 * size, &ints[0], &ints[1], &ints[2], &ints[3],
                 out + 3 * size) != 1)
        return 1;
    }
    free(out);
  }
  printf("%.1f\n", (Now() - start) / (double)iterations);
  return 0;
}
