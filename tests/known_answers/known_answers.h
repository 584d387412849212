/* SPDX-License-Identifier: MIT */
/* Runs the known-answer table (known_answers.inc) against the five exports,
 * reached through function pointers so that one runner serves a host linked
 * to the module and a host that loads it at run time. */
#ifndef VORELIN_KNOWN_ANSWERS_H
#define VORELIN_KNOWN_ANSWERS_H

#include <stdint.h>

#include "vorelin.h"

typedef int32_t(VORELIN_CALL *ka_aes_decrypt_fn)(const char *, int32_t, int32_t, char *, int32_t);
typedef int32_t(VORELIN_CALL *ka_aes_encrypt_fn)(const char *, const void *, int32_t, char *,
                                                 uint32_t);
typedef int32_t(VORELIN_CALL *ka_device_info_fn)(const char *, char *, char *, char *, int32_t *,
                                                 int32_t *, int32_t *, int32_t *, char *);
typedef int32_t(VORELIN_CALL *ka_comm_key_fn)(const char *, char *);
typedef int32_t(VORELIN_CALL *ka_signature_fn)(const char *, const char *, const char *, char *);

typedef struct ka_api {
  ka_aes_decrypt_fn aes_decrypt;
  ka_aes_encrypt_fn aes_encrypt;
  ka_device_info_fn decrypt_device_info;
  ka_comm_key_fn make_comm_key;
  ka_signature_fn make_signature;
} ka_api;

typedef struct ka_result {
  long checks;   /* individual comparisons made */
  long failures; /* comparisons that failed */
  int quiet;     /* set to print nothing (threads) */
} ka_result;

/* Runs every case once; adds to result. */
void ka_run_all(const ka_api *api, ka_result *result);

/* Runs every case once and prints "<label>: N checks, M failed". Returns the
 * number of failures, or 1 when no check ran at all. */
long ka_run_and_report(const ka_api *api, const char *label);

/* The expected communication key of one text from the table, for callers
 * that want a cheap call with a known answer (reload checks). */
const char *ka_first_comm_key_text(void);
const char *ka_first_comm_key(void);

#endif
