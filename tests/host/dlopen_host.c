/* SPDX-License-Identifier: MIT */
/* A host as real hosts are: plain C, the module loaded at run time by file
 * name, every export resolved by its plain name. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*AESDecryptFn)(const char *, int32_t, int32_t, char *, int32_t);
typedef int32_t (*AESEncryptFn)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t (*DecryptDeviceInfoFn)(const char *, char *, char *, char *, int32_t *, int32_t *,
                                       int32_t *, int32_t *, char *);
typedef int32_t (*MakeCommKeyFn)(const char *, char *);
typedef int32_t (*MakeSignatureFn)(const char *, const char *, const char *, char *);

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static void *Resolve(void *module, const char *name) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    ++failures;
  }
  return symbol;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s path/to/libvorelin.so\n", argv[0]);
    return 2;
  }
  /* Loading and unloading without a call leaves nothing behind. */
  void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  CHECK(dlclose(module) == 0);

  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  MakeCommKeyFn makeCommKey = (MakeCommKeyFn)Resolve(module, "Vorelin_MakeCommKey");
  MakeSignatureFn makeSignature = (MakeSignatureFn)Resolve(module, "Vorelin_MakeSignature");
  AESEncryptFn aesEncrypt = (AESEncryptFn)Resolve(module, "Vorelin_AESEncrypt");
  AESDecryptFn aesDecrypt = (AESDecryptFn)Resolve(module, "Vorelin_AESDecrypt");
  DecryptDeviceInfoFn decryptDeviceInfo = (DecryptDeviceInfoFn)Resolve(module, "Vorelin_DecryptDeviceInfo");
  if (failures != 0) return 1;

  char key[25];
  CHECK(makeCommKey("abc", key) == 24);
  CHECK(strcmp(key, "kAFQmDzST7DWlj99KOF/cg==") == 0);
  CHECK(makeCommKey("", key) == 24);
  CHECK(strcmp(key, "1B2M2Y8AsgTpgAmY7PhCfg==") == 0);

  char sigA[65], sigB[65];
  CHECK(makeSignature("ab", "", "c", sigA) == 64);
  CHECK(makeSignature("", "bc", "a", sigB) == 64); /* both sign "abc" */
  CHECK(strlen(sigA) == 64 && strspn(sigA, "0123456789abcdef") == 64);
  CHECK(strcmp(sigA, sigB) == 0);

  const char payload[] = "binary\0payload";
  char hex[129];
  CHECK(aesEncrypt("host password", payload, (int32_t)sizeof payload, hex, 128) == 32);
  CHECK(aesDecrypt("host password", 0x1234, -7, hex, 99) == (int32_t)sizeof payload);
  CHECK(memcmp(hex, payload, sizeof payload) == 0);

  const char inner[] = "MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4";
  char record[256] = "data=";
  CHECK(aesEncrypt("n0nce", inner, (int32_t)strlen(inner), record + 5, 200) == 128);
  strcat(record, ",nonce=n0nce");
  char plain[256], mac[256], nonce[256], ip[256];
  int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
  CHECK(decryptDeviceInfo(record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip) == 1);
  CHECK(strcmp(plain, inner) == 0);
  CHECK(strcmp(mac, "00:11:22:33:44:55") == 0 && strcmp(ip, "10.0.0.7") == 0);
  CHECK(strcmp(nonce, "n0nce") == 0);
  CHECK(ssh == 1 && brd == 2 && tsw == 3 && ccp == -4);

  CHECK(dlclose(module) == 0);
  if (failures != 0) return 1;
  printf("dlopen host: all exports resolved and answered\n");
  return 0;
}
