/* SPDX-License-Identifier: MIT */
/* A host that registers an exit handler before it loads the module, then
 * uses every export, so the clean-up the module and OpenSSL register while
 * it loads and on first use runs before the handler. The handler calls every
 * export: the communication key and the signature must be right, and each
 * cipher export right or failed with nothing written. Each run is a child
 * process; the handler ends it with status 1 on a wrong result. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "exit_support.h"

static const char *modulePath;
static HostExports exports;
static ExpectedAnswers expected;
static int reportFd = -1;

static void Mark(char mark) {
  const ssize_t written = write(reportFd, &mark, 1);
  (void)written;
}

static void CallFromExitHandler(void) {
  RoundOutcome outcome = {0};
  char problem[512];
  if (!CheckRound(&exports, &expected, &outcome, problem, sizeof problem)) {
    FailNow("exit handler", problem);
  }
  Mark('h');
  if (outcome.cipherFailures != 0) Mark('c');
}

static void Scenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  if (atexit(CallFromExitHandler) != 0) FailNow("atexit", "no room for the handler");
  LoadExports(modulePath, &exports);
  TakeExpectedAnswers(&exports, &expected);
  exit(0);
}

int main(int argc, char **argv) {
  ChildReports reports;
  if (!RunHost(argc, argv, 3, &modulePath, Scenario, &reports)) return 2;
  const int handled = reports.marks['h'];
  const int cipherFailed = reports.marks['c'];
  printf("exit handler host: %d runs, %d failed; the handler checked every export in %d, "
         "the cipher exports failed cleanly in %d\n",
         reports.runs, reports.failed, handled, cipherFailed);
  if (reports.failed != 0 || handled != reports.runs) return 1;
  return 0;
}
