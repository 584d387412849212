/* SPDX-License-Identifier: MIT */
/* The known-answer table against the module as a host links it. */
#include <stdio.h>

#include "known_answers.h"
#include "vorelin.h"

int main(void) {
  const KnownAnswerApi api = {Vorelin_AESDecrypt, Vorelin_AESEncrypt, Vorelin_DecryptDeviceInfo,
                              Vorelin_MakeCommKey, Vorelin_MakeSignature};
  if (RunAndReportKnownAnswers(&api, "known answers") != 0) return 1;
  puts("known answers: all passed");
  return 0;
}
