/* SPDX-License-Identifier: MIT */
/* A host that loads the module at run time and finds the five functions by
 * their plain names: c_dlopen_host [path to libvorelin.so.1]. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vorelin.h> /* for the sizes and the function pointer types only */

/* ISO C has no conversion from void * to a function pointer; POSIX
 * guarantees that dlsym's result converts, so copy the bits. */
static void *Find(void *module, const char *name, int *missing) {
  /* A missing name sets the flag but doesn't stop the run, so one run reports every absent
     function. */
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "c_dlopen: %s not found: %s\n", name, dlerror());
    *missing = 1;
  }
  return symbol;
}
/* The variable is declared outside the do block so that it stays in scope after the macro. The
   expansion uses the caller's module and missing, and a name not found leaves a null pointer. */
#define LOAD(type, variable, name)                \
  type variable;                                  \
  do {                                            \
    void *address = Find(module, name, &missing); \
    memcpy(&variable, &address, sizeof variable); \
  } while (0)

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "libvorelin.so.1";
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "c_dlopen: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  int missing = 0;
  LOAD(Vorelin_AESDecryptFn, aesDecrypt, "Vorelin_AESDecrypt");
  LOAD(Vorelin_AESEncryptFn, aesEncrypt, "Vorelin_AESEncrypt");
  LOAD(Vorelin_DecryptDeviceInfoFn, decryptDeviceInfo, "Vorelin_DecryptDeviceInfo");
  LOAD(Vorelin_MakeCommKeyFn, makeCommKey, "Vorelin_MakeCommKey");
  LOAD(Vorelin_MakeSignatureFn, makeSignature, "Vorelin_MakeSignature");
  if (missing) {
    dlclose(module);
    return 1;
  }

  int failures = 0;
  char key[VORELIN_COMM_KEY_SIZE];
  makeCommKey("abc", key);
  failures += strcmp(key, "kAFQmDzST7DWlj99KOF/cg==") != 0;

  char signature[VORELIN_SIGNATURE_SIZE];
  failures += makeSignature("a", "b", "c", signature) != 64 || strlen(signature) != 64;

  const char payload[] = "loaded at run time";
  char hex[VORELIN_AES_HEX_LENGTH(sizeof payload) + 1];
  failures +=
      aesEncrypt("pw", payload, (int32_t)sizeof payload, hex, sizeof hex - 1) != (int32_t)(sizeof hex - 1);
  failures +=
      aesDecrypt("pw", 0, 0, hex, 0) != (int32_t)sizeof payload || memcmp(hex, payload, sizeof payload) != 0;

  const char inner[] = "MAC=0a:0b,ssh=22";
  char data[VORELIN_AES_HEX_LENGTH(sizeof inner - 1) + 1];
  aesEncrypt("nonce-1", inner, (int32_t)strlen(inner), data, sizeof data - 1);
  char record[128];
  snprintf(record, sizeof record, "data=%s,nonce=nonce-1", data);
  char plain[128], mac[128], nonce[128], ip[128] = "absent";
  int32_t ssh = 0, brd = -1, tsw = -1, ccp = -1;
  failures += decryptDeviceInfo(record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip) != 1;
  failures += strcmp(plain, inner) != 0 || strcmp(mac, "0a:0b") != 0 || ssh != 22;
  /* Fields the payload lacks keep what the host put there. */
  failures += strcmp(ip, "absent") != 0 || brd != -1 || tsw != -1 || ccp != -1;

  dlclose(module);
  if (failures != 0) {
    fprintf(stderr, "c_dlopen: %d result(s) not as expected\n", failures);
    return 1;
  }
  printf("c_dlopen: all results as expected from %s\n", path);
  return 0;
}
