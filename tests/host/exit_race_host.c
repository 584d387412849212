/* SPDX-License-Identifier: MIT */
/* Threads call every export in a loop while main calls exit. Each result
 * must be right or, for the cipher exports, their failure result with the
 * output untouched; a thread that sees anything else ends the process with
 * status 1. The host's own first exit handler, registered before the module
 * is loaded and so run after every clean-up the module and OpenSSL register,
 * waits until each thread has made a whole round of calls from there. Each
 * run is a child process; the runs vary how long the threads work first.
 *
 * With "migrate", another thread keeps moving the calling threads from CPU to
 * CPU, so that calls leave on other CPUs than they entered on, and exit must
 * still end promptly: a use that leaves where it did not enter must neither
 * keep the module's exit handler waiting nor let it free what another use
 * still reads. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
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
static int migrate;
static atomic_int threadIds[THREADS];
static struct timespec exitBegun;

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
  atomic_store(&threadIds[index], (int)syscall(SYS_gettid));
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

/* Moves each calling thread to the next CPU it may run on, round after
 * round, until the process ends. */
static void *MoveThreads(void *arg) {
  (void)arg;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return NULL;
  size_t cpus[CPU_SETSIZE];
  size_t count = 0;
  for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus[count++] = cpu;
  }
  if (count < 2) return NULL; /* nowhere to move to */
  for (unsigned long step = 0;; ++step) {
    for (int i = 0; i < THREADS; ++i) {
      const int tid = atomic_load(&threadIds[i]);
      if (tid == 0) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpus[(step + (size_t)i) % count], &one);
      sched_setaffinity(tid, sizeof one, &one);
    }
  }
  return NULL;
}

static void MarkExitBegun(void) {
  clock_gettime(CLOCK_MONOTONIC, &exitBegun);
  atomic_store(&phase, 1);
}

/* Every clean-up has run: the module's handler waits only for uses under
 * way, which take microseconds here. */
static void CheckExitWasPrompt(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double seconds =
      (double)(now.tv_sec - exitBegun.tv_sec) + (double)(now.tv_nsec - exitBegun.tv_nsec) / 1e9;
  if (seconds > 5.0) FailNow("exit race", "the exit clean-up waited for uses that had already left");
}

/* Up to ten seconds: an export that hangs during exit fails the run. */
static void WaitForLateRounds(void) {
  CheckExitWasPrompt();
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
  if (migrate) {
    pthread_t mover;
    if (pthread_create(&mover, NULL, MoveThreads, NULL) != 0) FailNow("pthread_create", "failed");
    pthread_detach(mover);
  }
  const long target = THREADS * (1 + run % 8);
  while (atomic_load(&rounds) < target) Pause(20000);
  exit(0);
}

int main(int argc, char **argv) {
  /* A last argument "migrate" moves the calling threads between CPUs. */
  migrate = argc == 4 && strcmp(argv[3], "migrate") == 0;
  if (migrate) --argc;
  ChildReports reports;
  if (!RunHost(argc, argv, 40, &modulePath, Scenario, &reports)) return 2;
  printf("exit race host%s: %d runs, %d failed; threads made a whole round while exit ran in %d, "
         "after every clean-up in %d; the cipher exports failed cleanly in %d\n",
         migrate ? " (threads moved between CPUs)" : "", reports.runs, reports.failed, reports.marks['e'],
         reports.marks['l'], reports.marks['c']);
  if (reports.failed != 0 || reports.marks['l'] != reports.runs) return 1;
  return 0;
}
