/* SPDX-License-Identifier: MIT */
/* A host compiled and linked as MSVC's tools would: clang for the
 * *-pc-windows-msvc target and lld-link against the kit's vorelin.lib, with
 * vorelin.h as a kit user includes it (dllimport, standard-call on 32-bit).
 * It calls the five functions directly, so the link itself checks that the
 * import library names the symbols an MSVC-compiled caller asks for
 * (_Vorelin_AESDecrypt@20 and so on on 32-bit) and that they resolve to the
 * DLL's plain names at load time. No C runtime and no Windows SDK headers:
 * the few kernel32 functions it needs are declared here.
 *
 *     msvc_host.exe     (vorelin.dll beside it)
 *
 * Checks every communication key, signature, encryption and decryption of
 * the shared known-answer table and one device record, prints one line per
 * failure and "msvc host: all passed" and exits 0 when all hold. */
#include <stddef.h>
#include <stdint.h>

#include "vorelin.h"

#if defined(_M_IX86)
#define HOST_WINAPI __stdcall
#else
#define HOST_WINAPI
#endif

typedef void *HANDLE;
__declspec(dllimport) HANDLE HOST_WINAPI GetStdHandle(uint32_t which);
__declspec(dllimport) int HOST_WINAPI
    WriteFile(HANDLE file, const void *bytes, uint32_t count, uint32_t *written, void *overlapped);
__declspec(dllimport) __declspec(noreturn) void HOST_WINAPI ExitProcess(uint32_t code);

#define STD_OUTPUT_HANDLE ((uint32_t)-11)

/* What the compiler may call for copies and fills, as there is no runtime. */
void *memset(void *to, int value, size_t count) {
  unsigned char *p = (unsigned char *)to;
  while (count-- > 0) *p++ = (unsigned char)value;
  return to;
}
void *memcpy(void *to, const void *from, size_t count) {
  unsigned char *p = (unsigned char *)to;
  const unsigned char *q = (const unsigned char *)from;
  while (count-- > 0) *p++ = *q++;
  return to;
}

static size_t TextLength(const char *text) {
  size_t n = 0;
  while (text[n] != '\0') n++;
  return n;
}
static int Same(const void *a, const void *b, size_t count) {
  const unsigned char *p = (const unsigned char *)a;
  const unsigned char *q = (const unsigned char *)b;
  for (size_t i = 0; i < count; i++)
    if (p[i] != q[i]) return 0;
  return 1;
}
static void Print(const char *text) {
  uint32_t written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (uint32_t)TextLength(text), &written, NULL);
}

static long checks, failures;
static void Check(int ok, const char *name, const char *what) {
  checks++;
  if (ok) return;
  failures++;
  Print("FAIL ");
  Print(name);
  Print(": ");
  Print(what);
  Print("\n");
}

typedef struct {
  const char *name, *text, *key;
} commKeyCase;
typedef struct {
  const char *name, *part1, *part2, *part3, *signature;
} signatureCase;
typedef struct {
  const char *name, *password, *plain;
  int32_t plainLen;
  const char *hex;
} cipherCase;
typedef struct {
  const char *name, *password, *hex;
  int32_t result;
  const char *plain;
} decryptCase;

/* Each table takes one kind of line of the shared file and ignores the rest. */
#define KA_IGNORE(...)
#define KA_COMM_KEY(name, text, key) {name, text, key},
#define KA_SIGNATURE KA_IGNORE
#define KA_CIPHER KA_IGNORE
#define KA_DECRYPT KA_IGNORE
#define KA_DEVICE KA_IGNORE
static const commKeyCase commKeyCases[] = {
#include "known_answers.inc"
};
#undef KA_COMM_KEY
#undef KA_SIGNATURE
#define KA_COMM_KEY KA_IGNORE
#define KA_SIGNATURE(name, p1, p2, p3, signature) {name, p1, p2, p3, signature},
static const signatureCase signatureCases[] = {
#include "known_answers.inc"
};
#undef KA_SIGNATURE
#undef KA_CIPHER
#define KA_SIGNATURE KA_IGNORE
#define KA_CIPHER(name, password, plain, plainLen, hex) {name, password, plain, plainLen, hex},
static const cipherCase cipherCases[] = {
#include "known_answers.inc"
};
#undef KA_CIPHER
#undef KA_DECRYPT
#define KA_CIPHER KA_IGNORE
#define KA_DECRYPT(name, password, hex, result, plain) {name, password, hex, result, plain},
static const decryptCase decryptCases[] = {
#include "known_answers.inc"
};

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static char buffer[2048];

static void Run(void) {
  for (size_t i = 0; i < COUNT(commKeyCases); i++) {
    const commKeyCase *c = &commKeyCases[i];
    char key[VORELIN_COMM_KEY_SIZE];
    Check(Vorelin_MakeCommKey(c->text, key) == 24 && Same(key, c->key, sizeof key), c->name,
          "communication key");
  }
  for (size_t i = 0; i < COUNT(signatureCases); i++) {
    const signatureCase *c = &signatureCases[i];
    char signature[VORELIN_SIGNATURE_SIZE];
    Check(Vorelin_MakeSignature(c->part1, c->part2, c->part3, signature) == 64 &&
              Same(signature, c->signature, sizeof signature),
          c->name, "signature");
  }
  for (size_t i = 0; i < COUNT(cipherCases); i++) {
    const cipherCase *c = &cipherCases[i];
    const size_t hexLength = TextLength(c->hex);
    const int32_t n =
        Vorelin_AESEncrypt(c->password, c->plain, c->plainLen, buffer, (uint32_t)(sizeof buffer - 1));
    Check(n == (int32_t)hexLength && Same(buffer, c->hex, hexLength + 1), c->name, "ciphertext");
    Check(Vorelin_AESDecrypt(c->password, 0, 0, buffer, 0) == c->plainLen &&
              Same(buffer, c->plain, (size_t)c->plainLen),
          c->name, "decrypts back");
  }
  for (size_t i = 0; i < COUNT(decryptCases); i++) {
    const decryptCase *c = &decryptCases[i];
    const size_t hexLength = TextLength(c->hex);
    memcpy(buffer, c->hex, hexLength + 1);
    const int32_t n = Vorelin_AESDecrypt(c->password, 0, 0, buffer, 0);
    Check(n == c->result, c->name, "result");
    if (n >= 0) Check(Same(buffer, c->plain, (size_t)n), c->name, "plaintext");
  }
  {
    /* A record of the table's device payload, opened field by field. */
    static const char record[] =
        "data=e03378ed4c77d6b97dc04faaebce0205d1fa786a2e21e733f47d11010ff584e113d998b66437c90a01"
        "e2acaaf4bd33b78948e002702282698f6fd1bf41fe50e3,nonce=n0nce-1234";
    static char plain[sizeof record], mac[sizeof record], nonce[sizeof record], ip[sizeof record];
    int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
    const int32_t opened = Vorelin_DecryptDeviceInfo(record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip);
    Check(opened == 1, "device/all-fields", "opened");
    Check(Same(mac, "00:11:22:33:44:55", 18) && Same(ip, "10.0.0.7", 9) && Same(nonce, "n0nce-1234", 11),
          "device/all-fields", "text fields");
    Check(ssh == 1 && brd == 2 && tsw == 3 && ccp == -4, "device/all-fields", "number fields");
  }
}

void HOST_WINAPI HostMain(void) {
  Run();
  if (checks == 0 || failures != 0) {
    Print("msvc host: failed\n");
    ExitProcess(1);
  }
  Print("msvc host: all passed\n");
  ExitProcess(0);
}
