/* SPDX-License-Identifier: MIT */
/* The known-answer table against the module as a host links it. */
#include <stdio.h>

#include "known_answers.h"
#include "vorelin.h"

int main(void) {
  const ka_api api = {Vorelin_AESDecrypt, Vorelin_AESEncrypt, Vorelin_DecryptDeviceInfo,
                      Vorelin_MakeCommKey, Vorelin_MakeSignature};
  ka_result result = {0, 0, 0};
  ka_run_all(&api, &result);
  printf("known answers: %ld checks, %ld failed\n", result.checks, result.failures);
  if (result.failures != 0 || result.checks == 0) return 1;
  puts("known answers: all passed");
  return 0;
}
