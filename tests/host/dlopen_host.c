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

static void Fail(const char *what) {
  failures++;
  printf("FAIL %s\n", what);
}

static void *Load(const char *path) {
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) printf("FAIL dlopen: %s\n", dlerror());
  return module;
}

/* Unloads the module; nothing of it may stay mapped. */
static void Unload(void *module, const char *path, const char *when) {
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
static int ResolveOne(void *module, const char *name, void *fn, size_t size) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    printf("FAIL missing export %s\n", name);
    failures++;
    return 0;
  }
  memcpy(fn, &symbol, size);
  return 1;
}

#define RESOLVE(module, name, field) ResolveOne(module, name, &(field), sizeof(field))

_Static_assert(sizeof(Vorelin_MakeCommKeyFn) == sizeof(void *), "function and data pointers differ in size");

static int Resolve(void *module, KnownAnswerApi *api) {
  int ok = RESOLVE(module, "Vorelin_AESDecrypt", api->aesDecrypt);
  ok &= RESOLVE(module, "Vorelin_AESEncrypt", api->aesEncrypt);
  ok &= RESOLVE(module, "Vorelin_DecryptDeviceInfo", api->decryptDeviceInfo);
  ok &= RESOLVE(module, "Vorelin_MakeCommKey", api->makeCommKey);
  ok &= RESOLVE(module, "Vorelin_MakeSignature", api->makeSignature);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s path/to/libvorelin.so\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];

  /* Loading and unloading without a call leaves nothing behind. */
  void *module = Load(path);
  if (module == NULL) return 1;
  Unload(module, path, "without a call");

  module = Load(path);
  if (module == NULL) return 1;
  KnownAnswerApi api;
  if (!Resolve(module, &api)) return 1;
  failures += RunAndReportKnownAnswers(&api, "known answers");
  Unload(module, path, "after the table");

  /* Loaded again, the module answers at once and runs the whole table. */
  module = Load(path);
  if (module == NULL) return 1;
  KnownAnswerApi again;
  if (!Resolve(module, &again)) return 1;
  char key[VORELIN_COMM_KEY_SIZE];
  if (again.makeCommKey(FirstCommKeyText(), key) != 24 ||
      memcmp(key, FirstCommKey(), VORELIN_COMM_KEY_SIZE) != 0)
    Fail("first call after loading again");
  failures += RunAndReportKnownAnswers(&again, "known answers after loading again");
  Unload(module, path, "at the end");

  if (failures != 0) {
    printf("dlopen host: %ld failures\n", failures);
    return 1;
  }
  puts("dlopen host: all passed");
  return 0;
}
