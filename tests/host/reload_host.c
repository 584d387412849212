/* SPDX-License-Identifier: MIT */
/* The module loaded and unloaded many times, with cipher calls each time.
 *
 *     reload_host path/to/libvorelin.so cycles [cycles]
 *         Loads, calls the three cipher exports, unloads, the given number of
 *         times (5000 by default). Every answer must equal the first cycle's,
 *         and after the first few hundred cycles neither the heap in use, the
 *         resident memory nor the number of open descriptors may grow: what
 *         the module fetches from OpenSSL for its life must be released when
 *         it is unloaded. Under a sanitizer both are only shown (the
 *         sanitizer's count of the heap in use): its quarantine and shadow
 *         memory grow with the cycles, and so, by some 65 bytes a cycle, does
 *         its own bookkeeping of each load. The check preset holds them.
 *     reload_host path/to/libvorelin.so race [cycles]
 *         After each fresh load, many threads make their first cipher call at
 *         once (40 cycles by default); every thread must get the right answer.
 *         Meant for ThreadSanitizer, which then checks the first use for
 *         races. */
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int32_t (*AESDecryptFn)(const char *, int32_t, int32_t, char *, int32_t);
typedef int32_t (*AESEncryptFn)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t (*DecryptDeviceInfoFn)(const char *, char *, char *, char *, int32_t *, int32_t *, int32_t *,
                                       int32_t *, char *);

typedef struct Exports {
  AESDecryptFn aesDecrypt;
  AESEncryptFn aesEncrypt;
  DecryptDeviceInfoFn decryptDeviceInfo;
} Exports;

#define TEXT_SIZE 512
#define RACE_THREADS 16

static const char password[] = "reload-password";
static const char plain[] = "forty-one bytes of plaintext, three blocks";
static const char inner[] = "MAC=00:11:22:33:44:55,IP=10.0.0.9,ssh=22";

/* What one round of calls gives. */
typedef struct Answers {
  int32_t hexLength;
  char hex[TEXT_SIZE];
  int32_t plainLength;
  int32_t opened;
  char devicePlain[TEXT_SIZE];
  int32_t ssh;
} Answers;

static const char *modulePath;

/* The sanitizers' count of bytes allocated and not freed; absent without one. */
extern size_t __sanitizer_get_current_allocated_bytes(void) __attribute__((weak));

static long HeapInUse(void) {
  if (__sanitizer_get_current_allocated_bytes != NULL) return (long)__sanitizer_get_current_allocated_bytes();
  return (long)mallinfo2().uordblks;
}

static void Fail(const char *what) {
  printf("FAIL %s\n", what);
  exit(1);
}

static void *Resolve(void *module, const char *name) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) Fail(name);
  return symbol;
}

static void *Load(Exports *exports) {
  void *module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) Fail(dlerror());
  void *symbol = Resolve(module, "Vorelin_AESDecrypt");
  memcpy(&exports->aesDecrypt, &symbol, sizeof symbol);
  symbol = Resolve(module, "Vorelin_AESEncrypt");
  memcpy(&exports->aesEncrypt, &symbol, sizeof symbol);
  symbol = Resolve(module, "Vorelin_DecryptDeviceInfo");
  memcpy(&exports->decryptDeviceInfo, &symbol, sizeof symbol);
  return module;
}

static void Unload(void *module) {
  if (dlclose(module) != 0) Fail(dlerror());
  void *still = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (still != NULL) Fail("the module stays loaded after dlclose");
}

/* Encrypts, decrypts that text again, and opens a record made of it. */
static void Round(const Exports *exports, Answers *answers) {
  memset(answers, 0, sizeof *answers);
  answers->hexLength =
      exports->aesEncrypt(password, plain, (int32_t)strlen(plain), answers->hex, TEXT_SIZE - 1);
  char text[TEXT_SIZE];
  memcpy(text, answers->hex, sizeof text);
  answers->plainLength = exports->aesDecrypt(password, 0, 0, text, 0);
  if (answers->plainLength != (int32_t)strlen(plain) || memcmp(text, plain, strlen(plain)) != 0) {
    answers->plainLength = -2;
  }

  char record[TEXT_SIZE] = "data=";
  char *hex = record + strlen(record);
  if (exports->aesEncrypt(password, inner, (int32_t)strlen(inner), hex, TEXT_SIZE / 2) <= 0) return;
  strcat(record, ",nonce=");
  strcat(record, password);
  answers->opened = exports->decryptDeviceInfo(record, answers->devicePlain, NULL, NULL, &answers->ssh, NULL,
                                               NULL, NULL, NULL);
}

static int Same(const Answers *a, const Answers *b) { return memcmp(a, b, sizeof *a) == 0; }

static void CheckFirst(const Answers *answers) {
  if (answers->hexLength != 96 || answers->plainLength != (int32_t)strlen(plain) || answers->opened != 1 ||
      strcmp(answers->devicePlain, inner) != 0 || answers->ssh != 22) {
    Fail("the first round's answers are wrong");
  }
}

static long ResidentKiB(void) {
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm == NULL) Fail("cannot open /proc/self/statm");
  long size = 0, resident = 0;
  if (fscanf(statm, "%ld %ld", &size, &resident) != 2) Fail("cannot read /proc/self/statm");
  fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static long OpenDescriptors(void) {
  DIR *fds = opendir("/proc/self/fd");
  if (fds == NULL) Fail("cannot open /proc/self/fd");
  long count = 0;
  while (readdir(fds) != NULL) count++;
  closedir(fds);
  return count;
}

static int Cycles(long cycles) {
  /* Growth allowed after the warm-up: far less than one cipher context or
   * fetched cipher per cycle would add over the measured cycles. */
  const long warmUp = cycles < 500 ? cycles / 5 : 500;
  const long heapSlack = 64 * 1024, residentSlackKiB = 512;
  Answers first, now;
  long heapAtWarm = 0, residentAtWarm = 0, descriptorsAtWarm = 0;
  for (long cycle = 0; cycle < cycles; cycle++) {
    Exports exports;
    void *module = Load(&exports);
    Round(&exports, cycle == 0 ? &first : &now);
    Unload(module);
    if (cycle == 0) {
      CheckFirst(&first);
    } else if (!Same(&first, &now)) {
      printf("FAIL cycle %ld: the answers differ from the first cycle's\n", cycle);
      return 1;
    }
    if (cycle == warmUp) {
      heapAtWarm = HeapInUse();
      residentAtWarm = ResidentKiB();
      descriptorsAtWarm = OpenDescriptors();
    }
  }
  const long heapGrowth = HeapInUse() - heapAtWarm;
  const long residentGrowth = ResidentKiB() - residentAtWarm;
  const long descriptorGrowth = OpenDescriptors() - descriptorsAtWarm;
  printf("%ld cycles: after cycle %ld, heap in use %+ld bytes, resident %+ld KiB, descriptors %+ld\n", cycles,
         warmUp, heapGrowth, residentGrowth, descriptorGrowth);
  const int memoryCounts = __sanitizer_get_current_allocated_bytes == NULL;
  if ((memoryCounts && (heapGrowth > heapSlack || residentGrowth > residentSlackKiB)) ||
      descriptorGrowth != 0) {
    puts("FAIL memory or descriptors grow with load/unload cycles");
    return 1;
  }
  puts("reload host: cycles passed");
  return 0;
}

typedef struct Racer {
  const Exports *exports;
  pthread_barrier_t *start;
  Answers answers;
} Racer;

static void *RaceOne(void *arg) {
  Racer *racer = arg;
  pthread_barrier_wait(racer->start);
  Round(racer->exports, &racer->answers);
  return NULL;
}

static int Race(long cycles) {
  Answers first;
  for (long cycle = 0; cycle < cycles; cycle++) {
    Exports exports;
    void *module = Load(&exports);
    pthread_barrier_t start;
    pthread_barrier_init(&start, NULL, RACE_THREADS);
    Racer racers[RACE_THREADS];
    pthread_t threads[RACE_THREADS];
    for (int i = 0; i < RACE_THREADS; i++) {
      racers[i].exports = &exports;
      racers[i].start = &start;
      if (pthread_create(&threads[i], NULL, RaceOne, &racers[i]) != 0) Fail("pthread_create");
    }
    for (int i = 0; i < RACE_THREADS; i++) pthread_join(threads[i], NULL);
    pthread_barrier_destroy(&start);
    Unload(module);
    if (cycle == 0) {
      CheckFirst(&racers[0].answers);
      first = racers[0].answers;
    }
    for (int i = 0; i < RACE_THREADS; i++) {
      if (!Same(&first, &racers[i].answers)) {
        printf("FAIL cycle %ld, thread %d: wrong answers on the first call\n", cycle, i);
        return 1;
      }
    }
  }
  printf("reload host: first-call race passed (%ld loads, %d threads)\n", cycles, RACE_THREADS);
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s path/to/libvorelin.so cycles|race [count]\n", argv[0]);
    return 2;
  }
  modulePath = argv[1];
  const int race = strcmp(argv[2], "race") == 0;
  if (!race && strcmp(argv[2], "cycles") != 0) {
    fprintf(stderr, "unknown scenario %s\n", argv[2]);
    return 2;
  }
  long count = race ? 40 : 5000;
  if (argc == 4) {
    char *end = NULL;
    count = strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || count < 1) {
      fprintf(stderr, "bad count %s\n", argv[3]);
      return 2;
    }
  }
  return race ? Race(count) : Cycles(count);
}
