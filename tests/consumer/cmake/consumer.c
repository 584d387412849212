/* SPDX-License-Identifier: MIT */
/* Communication keys, signatures and the recorded fingerprint through the installed library. */
#include <stdio.h>
#include <string.h>

#include <vorelin.h>

#include "../fingerprint.h"

/* Calls Vorelin_MakeCommKey and Vorelin_MakeSignature from plain C, through the public header, and
   checks their return values and texts. A failed Expect prints its message and raises failures
   without stopping, so one run reports each failed check. main turns the count into the exit
   status. */
static int failures = 0;

static void Expect(int passed, const char *what) {
  if (!passed) {
    fprintf(stderr, "cmake consumer: %s\n", what);
    ++failures;
  }
}

static int IsLowerHex(const char *text, size_t length) {
  /* The length is settled first, which keeps the loop inside the text. */
  if (strlen(text) != length) return 0;
  for (size_t i = 0; i < length; ++i) {
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return 0;
  }
  return 1;
}

int main(void) {
  char key[VORELIN_COMM_KEY_SIZE];
  Expect(Vorelin_MakeCommKey("abc", key) == 24, "Vorelin_MakeCommKey returns 24");
  Expect(strcmp(key, "kAFQmDzST7DWlj99KOF/cg==") == 0, "communication key of \"abc\"");
  Vorelin_MakeCommKey("", key);
  Expect(strcmp(key, "1B2M2Y8AsgTpgAmY7PhCfg==") == 0, "communication key of the empty text");

  char signature[VORELIN_SIGNATURE_SIZE];
  char joined[VORELIN_SIGNATURE_SIZE];
  Expect(Vorelin_MakeSignature("a", "b", "c", signature) == 64, "Vorelin_MakeSignature returns 64");
  Expect(IsLowerHex(signature, 64), "a signature is 64 lowercase hex digits");
  /* The message is part1 + part3 + part2: "acb". */
  Vorelin_MakeSignature("acb", "", "", joined);
  Expect(strcmp(signature, joined) == 0, "the message is part1 + part3 + part2");
  Vorelin_MakeSignature("abc", "", "", joined);
  Expect(strcmp(signature, joined) != 0, "the parts are not signed in call order");

  /* What the install records is the library's own fingerprint. */
  char fingerprint[CONSUMER_FINGERPRINT_SIZE] = "";
  Expect(LibraryFingerprint(fingerprint), "the fingerprint computed through the exports");
  Expect(strcmp(VORELIN_FINGERPRINT, fingerprint) == 0,
         "vorelin_fingerprint.h gives the library's fingerprint");
  Expect(strcmp(CONSUMER_FINGERPRINT, fingerprint) == 0,
         "the CMake package's vorelin_FINGERPRINT is the library's fingerprint");

  if (failures != 0) return 1;
  printf("cmake consumer: ok (fingerprint %s)\n", fingerprint);
  return 0;
}
