/* SPDX-License-Identifier: MIT */
/* A host as real hosts are: plain C, the module loaded at run time by file
 * name, every export resolved by its plain name. Through those pointers it
 * runs the known-answer table (tests/known_answers). The module is loaded
 * and unloaded without a call, loaded and run, unloaded, and loaded and run
 * again; each unload must really remove it.
 *
 *     dlopen_host path/to/libvorelin.so */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "known_answers.h"

static long failures;

static void fail(const char *what) {
  failures++;
  printf("FAIL %s\n", what);
}

static void *load(const char *path) {
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) printf("FAIL dlopen: %s\n", dlerror());
  return module;
}

/* Unloads the module; nothing of it may stay mapped. */
static void unload(void *module, const char *path, const char *when) {
  if (dlclose(module) != 0) {
    printf("FAIL dlclose %s: %s\n", when, dlerror());
    failures++;
    return;
  }
  void *still = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (still != NULL) {
    printf("FAIL the module stays loaded after dlclose %s\n", when);
    failures++;
    dlclose(still);
  }
}

/* A data pointer from dlsym into a function pointer, without the cast ISO C
 * leaves undefined. */
static int resolve_one(void *module, const char *name, void *fn, size_t size) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    printf("FAIL missing export %s\n", name);
    failures++;
    return 0;
  }
  memcpy(fn, &symbol, size);
  return 1;
}

#define RESOLVE(module, name, field) resolve_one(module, name, &(field), sizeof(field))

_Static_assert(sizeof(ka_comm_key_fn) == sizeof(void *), "function and data pointers differ in size");

static int resolve(void *module, ka_api *api) {
  int ok = RESOLVE(module, "Vorelin_AESDecrypt", api->aes_decrypt);
  ok &= RESOLVE(module, "Vorelin_AESEncrypt", api->aes_encrypt);
  ok &= RESOLVE(module, "Vorelin_DecryptDeviceInfo", api->decrypt_device_info);
  ok &= RESOLVE(module, "Vorelin_MakeCommKey", api->make_comm_key);
  ok &= RESOLVE(module, "Vorelin_MakeSignature", api->make_signature);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s path/to/libvorelin.so\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];

  /* Loading and unloading without a call leaves nothing behind. */
  void *module = load(path);
  if (module == NULL) return 1;
  unload(module, path, "without a call");

  module = load(path);
  if (module == NULL) return 1;
  ka_api api;
  if (!resolve(module, &api)) return 1;
  failures += ka_run_and_report(&api, "known answers");
  unload(module, path, "after the table");

  /* Loaded again, the module answers at once and runs the whole table. */
  module = load(path);
  if (module == NULL) return 1;
  ka_api again;
  if (!resolve(module, &again)) return 1;
  char key[VORELIN_COMM_KEY_SIZE];
  if (again.make_comm_key(ka_first_comm_key_text(), key) != 24 ||
      memcmp(key, ka_first_comm_key(), VORELIN_COMM_KEY_SIZE) != 0)
    fail("first call after loading again");
  failures += ka_run_and_report(&again, "known answers after loading again");
  unload(module, path, "at the end");

  if (failures != 0) {
    printf("dlopen host: %ld failures\n", failures);
    return 1;
  }
  puts("dlopen host: all passed");
  return 0;
}
