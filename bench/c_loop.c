/* SPDX-License-Identifier: MIT */
/* The C baseline of the bindings' cost commands (c_loop.h), on the library
 * at argv[1], loaded with dlopen:
 *   c_loop LIBRARY encrypt64|record ITERATIONS   prints nanoseconds per call
 *   c_loop LIBRARY decrypt BYTES                  prints seconds for one decryption
 *                                                 of the hex of BYTES zero bytes
 *   c_loop LIBRARY record-text                    prints the typical record
 * Each binding's cost command builds it with `cc -O2 c_loop.c -ldl`. */
#include <dlfcn.h>
#include <time.h>

#include "c_loop.h"

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  void *library = dlopen(argv[1], RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  VorelinLoopEncryptFn encrypt = (VorelinLoopEncryptFn)dlsym(library, "Vorelin_AESEncrypt");
  VorelinLoopDecryptFn decrypt = (VorelinLoopDecryptFn)dlsym(library, "Vorelin_AESDecrypt");
  VorelinLoopRecordFn open = (VorelinLoopRecordFn)dlsym(library, "Vorelin_DecryptDeviceInfo");
  char record[256];
  if (encrypt == NULL || decrypt == NULL || open == NULL || !VorelinLoopRecordText(encrypt, record)) return 1;
  const char *mode = argv[2];
  if (strcmp(mode, "record-text") == 0) {
    printf("%s\n", record);
    return 0;
  }
  if (argc != 4) return 2;
  const int64_t count = atoll(argv[3]);
  if (strcmp(mode, "decrypt") == 0) {
    const size_t hexLength = 32 * ((size_t)count / 16 + 1);
    char *plain = (char *)calloc((size_t)count + 1, 1);
    char *hex = (char *)malloc(hexLength + 1);
    if (plain == NULL || hex == NULL ||
        encrypt(VORELIN_LOOP_PASSWORD, plain, (int32_t)count, hex, (uint32_t)hexLength) != (int32_t)hexLength)
      return 1;
    const double start = Now();
    if (!VorelinLoopDecryptOnce(decrypt, hex, hexLength)) return 1;
    printf("%.4f\n", (Now() - start) / 1e9);
    free(plain);
    free(hex);
    return 0;
  }
  double start = Now();
  int64_t done = 0;
  if (strcmp(mode, "encrypt64") == 0) {
    done = VorelinLoopEncrypt64(encrypt, count);
  } else if (strcmp(mode, "record") == 0) {
    done = VorelinLoopRecord(open, record, count);
  } else {
    return 2;
  }
  if (done != count) return 1;
  printf("%.1f\n", (Now() - start) / (double)count);
  return 0;
}
