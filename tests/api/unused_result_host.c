/* SPDX-License-Identifier: MIT */
/* A host of the three exports whose result is their only report of failure,
 * compiled only (tests/api/check_unused_result.sh): with DROP_RESULT set to 1,
 * 2 or 3 it drops the result of Vorelin_AESEncrypt, Vorelin_AESDecrypt or
 * Vorelin_DecryptDeviceInfo, which vorelin.h must make the compiler warn
 * about; with DROP_RESULT 0 it keeps every result, and nothing is warned. */
#include <stdint.h>

#include <vorelin.h>

int32_t Host(char *text, char *out);

int32_t Host(char *text, char *out) {
  int32_t ints[4];
#if DROP_RESULT == 1
  Vorelin_AESEncrypt("pw", "x", 1, text, 32);
#elif DROP_RESULT == 2
  Vorelin_AESDecrypt("pw", 0, 0, text, 0);
#elif DROP_RESULT == 3
  Vorelin_DecryptDeviceInfo(text, out, out, out, &ints[0], &ints[1], &ints[2], &ints[3], out);
#endif
  int32_t kept = Vorelin_AESEncrypt("pw", "x", 1, text, 32);
  if (kept >= 0) kept = Vorelin_AESDecrypt("pw", 0, 0, text, 0);
  if (kept >= 0)
    kept = Vorelin_DecryptDeviceInfo(text, out, out, out, &ints[0], &ints[1], &ints[2], &ints[3], out);
  return kept;
}
