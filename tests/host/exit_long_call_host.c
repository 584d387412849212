/* SPDX-License-Identifier: MIT */
/* Calls longer than any fixed wait while the process exits. With AES-NI and
 * SSSE3 hidden from OpenSSL (as on a CPU without AES instructions), a
 * Vorelin_AESDecrypt of the longest hex text takes seconds; two of them
 * sharing one CPU take twice as long. Two threads start one each; main starts
 * a third, and a signal that interrupts main's call calls exit from its
 * handler. The module's exit handler must wait for the other threads' calls,
 * however long they run, and must not wait for main's, which never returns.
 * The host's first exit handler, registered before the module is loaded and
 * so run after OpenSSL's clean-up, checks that the other calls have returned
 * -1 (the text's padding fails, so nothing is written). A watchdog thread
 * fails the run when exit waits for main's own call.
 *
 * A call first finds its text's end (strlen over 2 GiB, a tenth of a second
 * or more) and only then enters the module's bracket. Each call has a text of
 * its own whose last page is kept from being read until that search reaches
 * it; the signal comes once all three have, and a moment after. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "exit_support.h"

/* The longest hex text of whole blocks that a 32-bit result can report. */
#define LONGEST_HEX 0x7fffffe0UL
/* The text is this much memory mapped again and again: all '0' digits, a
 * ciphertext of zero blocks. */
#define CHUNK (16UL << 20)
#define SPAN (LONGEST_HEX + 32)
#define WATCHDOG_SECONDS 240
#define OTHER_CALLS 2

static const char *modulePath;
static HostExports exports;
static int reportFd = -1;
#define CALLS (OTHER_CALLS + 1) /* the last one is main's */
static char *texts[CALLS];
static long pageSize;
static atomic_int reachedEnd[CALLS];
static char password[32];
static pthread_t mainThread;

static atomic_int otherDone[OTHER_CALLS];
static atomic_int otherResult[OTHER_CALLS];
static struct timespec otherStart[OTHER_CALLS], otherEnd[OTHER_CALLS], exitBegun;

static void Mark(char mark) {
  const ssize_t written = write(reportFd, &mark, 1);
  (void)written;
}

static double Seconds(const struct timespec *from, const struct timespec *to) {
  return (double)(to->tv_sec - from->tv_sec) + (double)(to->tv_nsec - from->tv_nsec) / 1e9;
}

static void Pause(long milliseconds) {
  const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static char *LastPage(char *text) {
  return text + LONGEST_HEX / (unsigned long)pageSize * (unsigned long)pageSize;
}

/* SPAN bytes of '0' digits with a zero byte after LONGEST_HEX of them: one
 * shared chunk mapped over and over, and a private last page for the end. */
static char *MapLongText(void) {
  const int fd = memfd_create("vorelin-long-text", 0);
  if (fd < 0 || ftruncate(fd, (off_t)CHUNK) != 0) FailNow("memfd", "cannot make the text's chunk");
  char *span = mmap(NULL, SPAN, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (span == MAP_FAILED) FailNow("mmap", "cannot reserve the text's span");
  for (unsigned long at = 0; at < SPAN; at += CHUNK) {
    const unsigned long size = SPAN - at < CHUNK ? SPAN - at : CHUNK;
    if (mmap(span + at, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
      FailNow("mmap", "cannot map the text's chunk");
    }
  }
  memset(span, '0', CHUNK);
  char *last = LastPage(span);
  if (mmap(last, (size_t)pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
      MAP_FAILED) {
    FailNow("mmap", "cannot map the text's last page");
  }
  memset(last, '0', (size_t)pageSize);
  span[LONGEST_HEX] = '\0';
  close(fd);
  return span;
}

/* The first read of a text's last page, by the search for its end: let it
 * read, and note it. Any other fault is a fault. */
static void OnFault(int signal, siginfo_t *info, void *context) {
  (void)context;
  for (int i = 0; i < CALLS; ++i) {
    char *last = LastPage(texts[i]);
    if ((char *)info->si_addr >= last && (char *)info->si_addr < last + pageSize) {
      mprotect(last, (size_t)pageSize, PROT_READ | PROT_WRITE);
      atomic_store(&reachedEnd[i], 1);
      return;
    }
  }
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, NULL);
}

/* A password under which the text's padding fails: its last block decrypts
 * as that of two zero blocks does. This first cipher call initialises
 * OpenSSL, which registers its clean-up, and the module's exit handler. */
static void ChoosePassword(void) {
  for (int i = 0; i < 64; ++i) {
    char hex[65];
    memset(hex, '0', 64);
    hex[64] = '\0';
    snprintf(password, sizeof password, "long call %d", i);
    if (exports.aesDecrypt(password, 0, 0, hex, 0) == -1) return;
  }
  FailNow("before exit", "no password makes the padding fail");
}

static void *OtherCall(void *arg) {
  const int index = (int)(long)arg;
  clock_gettime(CLOCK_MONOTONIC, &otherStart[index]);
  const int32_t result = exports.aesDecrypt(password, 0, 0, texts[index], 0);
  clock_gettime(CLOCK_MONOTONIC, &otherEnd[index]);
  atomic_store(&otherResult[index], result);
  atomic_store(&otherDone[index], 1);
  return NULL;
}

/* This thread and every thread it starts on one CPU, the first it may use. */
static void ShareOneCpu(void) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) FailNow("sched_getaffinity", "failed");
  for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) FailNow("sched_setaffinity", "failed");
    return;
  }
}

/* Interrupts main once every call is surely inside the module: each has
 * found its text's end, after which only the key's derivation (microseconds)
 * comes before the bracket. Then fails the run if exit has not ended the
 * process long after. */
static void *Watchdog(void *arg) {
  (void)arg;
  for (int i = 0; i < CALLS; ++i) {
    while (!atomic_load(&reachedEnd[i])) Pause(1);
  }
  Pause(200);
  pthread_kill(mainThread, SIGUSR1);
  Pause(WATCHDOG_SECONDS * 1000L);
  FailNow("exit", "still waiting: the exit handler waits for the call its own thread interrupted");
  return NULL;
}

static void ExitFromSignal(int signal) {
  (void)signal;
  clock_gettime(CLOCK_MONOTONIC, &exitBegun);
  exit(0);
}

/* Runs after every clean-up the module and OpenSSL registered. A call that
 * has left the module may not yet have marked itself done: the threads share
 * one CPU, and this one may run first. So each gets a moment to, and must
 * have returned no later than a moment after this began; a call the module
 * did not wait for would still be decrypting for seconds. */
static void CheckOtherCallReturned(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  for (int i = 0; i < OTHER_CALLS; ++i) {
    for (int wait = 0; wait < 5000 && !atomic_load(&otherDone[i]); ++wait) Pause(1);
    if (!atomic_load(&otherDone[i]) || Seconds(&now, &otherEnd[i]) > 0.5) {
      char problem[160];
      snprintf(problem, sizeof problem, "another thread's call was still running %.2f s after exit began",
               Seconds(&exitBegun, &now));
      FailNow("after OpenSSL's clean-up", problem);
    }
    if (atomic_load(&otherResult[i]) != -1) FailNow("after OpenSSL's clean-up", "another call did not fail");
    printf("another thread's call ran %.2f s, %.2f s of it after exit began\n",
           Seconds(&otherStart[i], &otherEnd[i]), Seconds(&exitBegun, &otherEnd[i]));
  }
  fflush(stdout);
  Mark('l');
}

static void Scenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  mainThread = pthread_self();
  if (atexit(CheckOtherCallReturned) != 0) FailNow("atexit", "no room for the handler");
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = ExitFromSignal;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGUSR1, &action, NULL) != 0) FailNow("sigaction", "cannot set the handler");
  pageSize = sysconf(_SC_PAGESIZE);
  for (int i = 0; i < CALLS; ++i) texts[i] = MapLongText();
  struct sigaction onFault;
  memset(&onFault, 0, sizeof onFault);
  onFault.sa_sigaction = OnFault;
  onFault.sa_flags = SA_SIGINFO;
  sigemptyset(&onFault.sa_mask);
  if (sigaction(SIGSEGV, &onFault, NULL) != 0) FailNow("sigaction", "cannot set the fault handler");
  LoadExports(modulePath, &exports);
  ChoosePassword();
  ShareOneCpu();
  for (int i = 0; i < CALLS; ++i) {
    if (mprotect(LastPage(texts[i]), (size_t)pageSize, PROT_NONE) != 0) FailNow("mprotect", "failed");
  }
  pthread_t thread;
  for (long i = 0; i < OTHER_CALLS; ++i) {
    if (pthread_create(&thread, NULL, OtherCall, (void *)i) != 0) FailNow("pthread_create", "failed");
  }
  if (pthread_create(&thread, NULL, Watchdog, NULL) != 0) FailNow("pthread_create", "failed");
  exports.aesDecrypt(password, 0, 0, texts[OTHER_CALLS], 0);
  FailNow("main", "the call returned before the signal came");
}

int main(int argc, char **argv) {
  /* Read by libcrypto when it loads with the module: no AES-NI, no SSSE3. */
  setenv("OPENSSL_ia32cap", "~0x200020000000000", 1);
  ChildReports reports;
  if (!RunHost(argc, argv, 1, &modulePath, Scenario, &reports)) return 2;
  printf("exit long call host: %d runs, %d failed; the other calls returned before the clean-up in %d\n",
         reports.runs, reports.failed, reports.marks['l']);
  if (reports.failed != 0 || reports.marks['l'] != reports.runs) return 1;
  return 0;
}
