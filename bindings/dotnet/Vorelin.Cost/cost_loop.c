/* SPDX-License-Identifier: MIT */
/* The C side of the binding's cost: a host calling the library directly, on
 * the same inputs, the library loaded from the file given (as the binding
 * loaded it). Prints "encrypt NS" and "record NS", the time per call. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int32_t (*Encrypt)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t (*Open)(const char *, char *, char *, char *, int32_t *, int32_t *, int32_t *, int32_t *,
                        char *);

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  void *library = dlopen(argv[1], RTLD_NOW);
  if (library == NULL) return 3;
  Encrypt encrypt = (Encrypt)dlsym(library, "Vorelin_AESEncrypt");
  Open open = (Open)dlsym(library, "Vorelin_DecryptDeviceInfo");
  const char *record = argv[2];
  long count = atol(argv[3]);
  unsigned char payload[64];
  for (int i = 0; i < 64; i++) payload[i] = (unsigned char)(i * 7);
  char hex[160 + 1];
  double start = Now();
  for (long i = 0; i < count; i++) {
    if (encrypt("password", payload, 64, hex, 160) != 160) return 4;
  }
  printf("encrypt %.1f\n", (Now() - start) / count);
  size_t size = strlen(record) + 1;
  char *texts = malloc(4 * size);
  int32_t numbers[4];
  start = Now();
  for (long i = 0; i < count; i++) {
    if (open(record, texts, texts + size, texts + 2 * size, numbers, numbers + 1, numbers + 2, numbers + 3,
             texts + 3 * size) != 1)
      return 5;
  }
  printf("record %.1f\n", (Now() - start) / count);
  free(texts);
  return 0;
}
