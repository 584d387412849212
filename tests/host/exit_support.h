/* SPDX-License-Identifier: MIT */
/* Shared by the hosts that call the module while the process exits: the
 * exports resolved by name, one round of calls checked against answers taken
 * before exit, and a driver that runs a scenario in child processes. */
#ifndef VORELIN_EXIT_SUPPORT_H
#define VORELIN_EXIT_SUPPORT_H

#include <stdint.h>

typedef int32_t (*AESDecryptFn)(const char *, int32_t, int32_t, char *, int32_t);
typedef int32_t (*AESEncryptFn)(const char *, const void *, int32_t, char *, uint32_t);
typedef int32_t (*DecryptDeviceInfoFn)(const char *, char *, char *, char *, int32_t *, int32_t *, int32_t *,
                                       int32_t *, char *);
typedef int32_t (*MakeCommKeyFn)(const char *, char *);
typedef int32_t (*MakeSignatureFn)(const char *, const char *, const char *, char *);

typedef struct HostExports {
  AESDecryptFn aesDecrypt;
  AESEncryptFn aesEncrypt;
  DecryptDeviceInfoFn decryptDeviceInfo;
  MakeCommKeyFn makeCommKey;
  MakeSignatureFn makeSignature;
} HostExports;

#define EXIT_TEXT_SIZE 256

/* Answers taken from the module while nothing shuts down. */
typedef struct ExpectedAnswers {
  char signature[EXIT_TEXT_SIZE];
  char cipherHex[EXIT_TEXT_SIZE];
  int32_t cipherHexLength;
  char record[EXIT_TEXT_SIZE];
} ExpectedAnswers;

/* What a round saw besides right answers. */
typedef struct RoundOutcome {
  int cipherFailures; /* cipher calls that failed and wrote nothing */
} RoundOutcome;

/* Loads the module by file name and resolves the five exports; ends the
 * process with status 1 when that fails. */
void LoadExports(const char *modulePath, HostExports *exports);

/* Takes the answers every later round is held to, and checks the ones whose
 * value is known without the module; ends the process with status 1 when one
 * is wrong. Its cipher calls initialise OpenSSL, which registers OpenSSL's own
 * exit clean-up at this point. */
void TakeExpectedAnswers(const HostExports *exports, ExpectedAnswers *expected);

/* Calls every export once. Returns 1 when each result is the expected one or,
 * for the three exports that use OpenSSL, their failure result with the
 * output untouched. Otherwise writes what was wrong (printable) to problem
 * and returns 0. Safe to call from an exit handler or a thread; allocates
 * nothing. */
int CheckRound(const HostExports *exports, const ExpectedAnswers *expected, RoundOutcome *outcome,
               char *problem, unsigned long problemSize);

/* Writes "<what>: <problem>" to standard error and ends the process at once
 * with status 1, without running exit handlers. */
void FailNow(const char *what, const char *problem);

/* What the children of one scenario reported. */
typedef struct ChildReports {
  int runs;
  int failed;     /* children that did not exit with status 0 */
  int marks[128]; /* children that sent each mark byte at least once */
} ChildReports;

/* Runs scenario in `runs` child processes one after the other. Each child
 * gets the write end of a pipe and may write single mark bytes to it (with
 * write(2), which is safe during exit); the scenario must end the child. */
void RunChildren(int runs, void (*scenario)(int run, int reportFd), ChildReports *reports);

/* The hosts' command line, `HOST path/to/libvorelin.so [runs]`: sets
 * *modulePath and runs scenario in that many children (fallbackRuns when no
 * count is given) with RunChildren. Returns 1, or 0 after a usage message
 * when the arguments are not that. */
int RunHost(int argc, char **argv, int fallbackRuns, const char **modulePath,
            void (*scenario)(int run, int reportFd), ChildReports *reports);

#endif
