/* SPDX-License-Identifier: MIT */
/* Runs the known-answer table (known_answers.inc) against the five exports,
 * reached through function pointers so that one runner serves a host linked
 * to the module and a host that loads it at run time. */
#ifndef VORELIN_KNOWN_ANSWERS_H
#define VORELIN_KNOWN_ANSWERS_H

#include <stdint.h>

#include "vorelin.h"

typedef struct KnownAnswerApi {
  Vorelin_AESDecryptFn aesDecrypt;
  Vorelin_AESEncryptFn aesEncrypt;
  Vorelin_DecryptDeviceInfoFn decryptDeviceInfo;
  Vorelin_MakeCommKeyFn makeCommKey;
  Vorelin_MakeSignatureFn makeSignature;
} KnownAnswerApi;

typedef struct KnownAnswerResult {
  long checks;   /* individual comparisons made */
  long failures; /* comparisons that failed */
  int quiet;     /* set to print nothing (threads) */
} KnownAnswerResult;

/* Runs every case once; adds to result. */
void RunKnownAnswers(const KnownAnswerApi *api, KnownAnswerResult *result);

/* Runs every case once and prints "<label>: N checks, M failed". Returns the
 * number of failures, or 1 when no check ran at all. */
long RunAndReportKnownAnswers(const KnownAnswerApi *api, const char *label);

/* The expected communication key of one text from the table, for callers
 * that want a cheap call with a known answer (reload checks). */
const char *FirstCommKeyText(void);
const char *FirstCommKey(void);

#endif
