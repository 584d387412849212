/* SPDX-License-Identifier: MIT */
/* Threads call every export in a loop while main calls exit. Each result
 * must be right or, for the cipher exports, their failure result with the
 * output untouched; a thread that sees anything else ends the process with
 * status 1. The host's own first exit handler, registered before the module
 * is loaded and so run after every clean-up the module and OpenSSL register,
 * waits until each thread has made a whole round of calls from there. Each
 * run is a child process; the runs vary how long the threads work first. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "exit_support.h"

#define THREADS 4

static const char *modulePath;
static HostExports exports;
static ExpectedAnswers expected;
static int reportFd = -1;

/* 0 while main runs, 1 once exit has begun, 2 after every clean-up. */
static atomic_int phase;
static atomic_long rounds;
static atomic_int lateRound[THREADS];

static void Mark(char mark) {
  const ssize_t written = write(reportFd, &mark, 1);
  (void)written;
}

static void Pause(long nanoseconds) {
  const struct timespec pause = {0, nanoseconds};
  nanosleep(&pause, NULL);
}

static void *CallInLoop(void *arg) {
  const int index = (int)(long)arg;
  int markedCipher = 0, markedExit = 0;
  for (;;) {
    const int startPhase = atomic_load(&phase);
    RoundOutcome outcome = {0};
    char problem[512];
    if (!CheckRound(&exports, &expected, &outcome, problem, sizeof problem)) {
      FailNow("exit race", problem);
    }
    if (outcome.cipherFailures != 0 && !markedCipher) {
      Mark('c');
      markedCipher = 1;
    }
    if (startPhase == 1 && !markedExit) {
      Mark('e');
      markedExit = 1;
    }
    if (startPhase == 2) atomic_store(&lateRound[index], 1);
    atomic_fetch_add(&rounds, 1);
  }
  return NULL;
}

static void MarkExitBegun(void) { atomic_store(&phase, 1); }

/* Up to ten seconds: an export that hangs during exit fails the run. */
static void WaitForLateRounds(void) {
  atomic_store(&phase, 2);
  for (int waited = 0; waited < 100000; ++waited) {
    int done = 0;
    for (int i = 0; i < THREADS; ++i) done += atomic_load(&lateRound[i]);
    if (done == THREADS) {
      Mark('l');
      return;
    }
    Pause(100000);
  }
  FailNow("exit race", "the threads made no whole round of calls after the clean-up");
}

static void Scenario(int run, int fd) {
  reportFd = fd;
  if (atexit(WaitForLateRounds) != 0) FailNow("atexit", "no room for the handler");
  LoadExports(modulePath, &exports);
  TakeExpectedAnswers(&exports, &expected);
  if (atexit(MarkExitBegun) != 0) FailNow("atexit", "no room for the handler");
  for (long i = 0; i < THREADS; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, CallInLoop, (void *)i) != 0) FailNow("pthread_create", "failed");
    pthread_detach(thread);
  }
  const long target = THREADS * (1 + run % 8);
  while (atomic_load(&rounds) < target) Pause(20000);
  exit(0);
}

int main(int argc, char **argv) {
  ChildReports reports;
  if (!RunHost(argc, argv, 40, &modulePath, Scenario, &reports)) return 2;
  printf("exit race host: %d runs, %d failed; threads made a whole round while exit ran in %d, "
         "after every clean-up in %d; the cipher exports failed cleanly in %d\n",
         reports.runs, reports.failed, reports.marks['e'], reports.marks['l'], reports.marks['c']);
  if (reports.failed != 0 || reports.marks['l'] != reports.runs) return 1;
  return 0;
}
