/* SPDX-License-Identifier: MIT */
/*
 * Preloaded into the tool by cli_test.py: looks at every block the tool
 * releases, through free() or operator delete, before it is released, and
 * reports each one that holds the text in VORELIN_PROBE_SECRET with a line
 * "release-probe: ..." on standard error.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*ReleaseFunction)(void *);

static const char *secret;
static size_t secretLength;
static size_t inspected;

static void Inspect(void *block) {
  if (block == NULL || secretLength == 0) {
    return;
  }
  ++inspected;
  size_t size = malloc_usable_size(block);
  if (memmem(block, size, secret, secretLength) != NULL) {
    static const char line[] = "release-probe: a released block holds the secret\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
  }
}

static ReleaseFunction Next(const char *name) { return (ReleaseFunction)dlsym(RTLD_NEXT, name); }

static ReleaseFunction nextFree;
static ReleaseFunction nextDelete;
static ReleaseFunction nextDeleteArray;

__attribute__((constructor)) static void Start(void) {
  nextFree = Next("free");
  nextDelete = Next("_ZdlPv");
  nextDeleteArray = Next("_ZdaPv");
  const char *text = getenv("VORELIN_PROBE_SECRET");
  if (text != NULL) {
    secret = text;
    secretLength = strlen(text);
  }
}

/* How many blocks were looked at, so a test can tell the probe was live. */
__attribute__((destructor)) static void Finish(void) {
  if (secretLength == 0) {
    return;
  }
  char line[64] = "release-probe: inspected ";
  size_t length = strlen(line);
  char digits[24];
  size_t count = 0;
  size_t value = inspected;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    line[length++] = digits[--count];
  }
  line[length++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;
}

/* Before the constructor has run, a released block is kept (never reused). */
void free(void *block) {
  Inspect(block);
  if (nextFree != NULL) {
    nextFree(block);
  }
}

static void Delete(void *block) {
  Inspect(block);
  if (nextDelete != NULL) {
    nextDelete(block);
  }
}

static void DeleteArray(void *block) {
  Inspect(block);
  if (nextDeleteArray != NULL) {
    nextDeleteArray(block);
  }
}

/* operator delete and delete[] in their plain and sized forms. */
void _ZdlPv(void *block) { Delete(block); }
void _ZdlPvm(void *block, size_t size) {
  (void)size;
  Delete(block);
}
void _ZdaPv(void *block) { DeleteArray(block); }
void _ZdaPvm(void *block, size_t size) {
  (void)size;
  DeleteArray(block);
}
