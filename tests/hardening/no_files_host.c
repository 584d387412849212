/* SPDX-License-Identifier: MIT */
/* A host of the shared module that calls every export between two markers
 * written straight to standard output, so that a trace of its system calls
 * shows what the library does at run time apart from what the loader and the
 * C runtime do before main and after the last call.
 * With the argument "configured" it first sets OpenSSL up itself, from the
 * configuration file in VORELIN_TEST_OPENSSL_CONF, and checks afterwards that
 * the library left that set-up alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include "vorelin.h"

static void Mark(const char *marker) {
  if (write(STDOUT_FILENO, marker, strlen(marker)) < 0) exit(2);
}

static int failures = 0;

static void Expect(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "unexpected result: %s\n", what);
    ++failures;
  }
}

static int ConfiguredHost(void) {
  const char *file = getenv("VORELIN_TEST_OPENSSL_CONF");
  OPENSSL_INIT_SETTINGS *settings = OPENSSL_INIT_new();
  if (file == NULL || settings == NULL || OPENSSL_INIT_set_config_filename(settings, file) != 1 ||
      OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, settings) != 1) {
    fprintf(stderr, "could not load the host's OpenSSL configuration\n");
    return 0;
  }
  OPENSSL_INIT_free(settings);
  /* The configuration defines an object name the host can see. */
  return OBJ_sn2nid("vorelinHostOid") != NID_undef;
}

int main(int argc, char **argv) {
  const int configured = argc > 1 && strcmp(argv[1], "configured") == 0;
  if (configured && !ConfiguredHost()) return 1;

  char key[VORELIN_COMM_KEY_SIZE];
  char signature[VORELIN_SIGNATURE_SIZE];
  char hex[97];
  char record[160];
  char plain[160], mac[160], nonce[160], ip[160];
  int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
  const char payload[] = "MAC=00:11:22:33:44:55,IP=10.1.2.3,ssh=22";

  Mark("vorelin-calls-begin\n");
  Expect(Vorelin_MakeCommKey("device", key) == 24, "comm key");
  Expect(Vorelin_MakeSignature("a", "b", "c", signature) == 64, "signature");
  Expect(Vorelin_AESEncrypt("nonce", payload, (int32_t)strlen(payload), hex, sizeof(hex) - 1) == 96,
         "encrypt");
  snprintf(record, sizeof(record), "data=%s,nonce=nonce", hex);
  Expect(Vorelin_DecryptDeviceInfo(record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip) == 1, "record");
  Expect(Vorelin_AESDecrypt("nonce", 0, 0, hex, 0) == (int32_t)strlen(payload), "decrypt");
  const int32_t wrong =
      Vorelin_AESDecrypt("wrong", 0, 0, record, 0); /* whatever it gives: the path is what counts */
  (void)wrong;
  Mark("vorelin-calls-end\n");

  Expect(strcmp(plain, payload) == 0 && strcmp(mac, "00:11:22:33:44:55") == 0 && ssh == 22, "record fields");
  if (configured)
    Expect(OBJ_sn2nid("vorelinHostOid") != NID_undef, "the host's configuration still in force");
  return failures == 0 ? 0 : 1;
}
