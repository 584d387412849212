/* SPDX-License-Identifier: MIT */
#include "exit_support.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* Output buffers are filled with this before a call, so a call that claims to have written nothing
   can be held to it byte by byte. The cast matters where char is signed: there a stored 0xA5 reads
   back as -91 and would never equal a plain 0xA5. */
#define FILL ((char)0xA5) /* what an untouched output byte holds */
#define INT_FILL 0x5A5A5A5A

static const char commKeyText[] = "abc";
static const char commKeyAnswer[] = "kAFQmDzST7DWlj99KOF/cg==";
static const char signatureParts[3][16] = {"GET", "/device/status", "1700000000"};
static const char cipherPassword[] = "host password";
/* The array is 35 bytes: 17 characters, the embedded zero, 16 more and the terminator. Its length
   must come from sizeof, since strlen would stop at 17. */
static const char cipherPlain[] = "exit-time payload\0with a zero byte";
static const char devicePassword[] = "n0nce";
static const char deviceInner[] = "MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4";

/* Never returns NULL, because FailNow ends the process; LoadExports therefore stores the results
   unchecked. */
static void *Resolve(void *module, const char *name) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) FailNow("missing export", name);
  return symbol;
}

/* The module handle is dropped without a dlclose, so the pointers stay valid until the process
   ends, exit handlers included. */
void LoadExports(const char *modulePath, HostExports *exports) {
  void *module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) FailNow("dlopen", dlerror());
  /* Function pointers from dlsym's object pointers: POSIX guarantees this. */
  *(void **)&exports->aesDecrypt = Resolve(module, "Vorelin_AESDecrypt");
  *(void **)&exports->aesEncrypt = Resolve(module, "Vorelin_AESEncrypt");
  *(void **)&exports->decryptDeviceInfo = Resolve(module, "Vorelin_DecryptDeviceInfo");
  *(void **)&exports->makeCommKey = Resolve(module, "Vorelin_MakeCommKey");
  *(void **)&exports->makeSignature = Resolve(module, "Vorelin_MakeSignature");
}

static int Untouched(const char *bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != FILL) return 0;
  }
  return 1;
}

/* The strlen test also requires the terminator to sit right after the last digit. */
static int IsLowerHex(const char *text, size_t length) {
  return strlen(text) == length && strspn(text, "0123456789abcdef") == length;
}

/* "<what>, got «...»" with every byte outside printable ASCII (and the
 * backslash) as \xHH, at most 64 bytes of what was got. */
static void Describe(char *problem, size_t problemSize, const char *what, const char *got, size_t gotLength) {
  /* A message that does not fit is left truncated but terminated, without the quoted bytes. */
  int used = snprintf(problem, problemSize, "%s, got \"", what);
  if (used < 0 || (size_t)used >= problemSize) return;
  size_t at = (size_t)used;
  /* Each pass may add four characters, and the closing quote and terminator must still fit after
     it. */
  for (size_t i = 0; i < gotLength && i < 64 && at + 6 < problemSize; ++i) {
    /* Unsigned, so that a filler byte prints as \xa5 and not sign-extended. */
    const unsigned char c = (unsigned char)got[i];
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      problem[at++] = (char)c;
    } else {
      at += (size_t)snprintf(problem + at, problemSize - at, "\\x%02x", c);
    }
  }
  snprintf(problem + at, problemSize - at, "\"");
}

/* Makes one call to each export and returns 1 if every result is acceptable. A clean failure of a
   cipher export is acceptable and only counted, so cipherFailures grows by 0 to 3 a round; problem
   is written only when 0 is returned. All buffers are local and the shared arguments are only
   read, so several threads may run rounds at once. */
int CheckRound(const HostExports *exports, const ExpectedAnswers *expected, RoundOutcome *outcome,
               char *problem, unsigned long problemSize) {
  char text[EXIT_TEXT_SIZE];

  memset(text, FILL, sizeof text);
  int32_t result = exports->makeCommKey(commKeyText, text);
  /* 24 characters and the terminator make 25 bytes; everything from text + 25 on must still be
     filler. */
  if (result != 24 || memcmp(text, commKeyAnswer, sizeof commKeyAnswer) != 0 ||
      !Untouched(text + 25, sizeof text - 25)) {
    Describe(problem, problemSize, "Vorelin_MakeCommKey(\"abc\") is not kAFQmDzST7DWlj99KOF/cg==", text, 25);
    return 0;
  }

  memset(text, FILL, sizeof text);
  result = exports->makeSignature(signatureParts[0], signatureParts[1], signatureParts[2], text);
  if (result != 64 || memcmp(text, expected->signature, 65) != 0 || !Untouched(text + 65, sizeof text - 65)) {
    Describe(problem, problemSize, "Vorelin_MakeSignature differs from its answer before exit", text, 65);
    return 0;
  }

  memset(text, FILL, sizeof text);
  result =
      exports->aesEncrypt(cipherPassword, cipherPlain, (int32_t)sizeof cipherPlain, text, EXIT_TEXT_SIZE - 1);
  if (result == -1 && Untouched(text, sizeof text)) {
    ++outcome->cipherFailures;
  } else if (result != expected->cipherHexLength ||
             memcmp(text, expected->cipherHex, (size_t)result + 1) != 0) {
    Describe(problem, problemSize, "Vorelin_AESEncrypt neither right nor -1 with nothing written", text,
             sizeof text);
    return 0;
  }

  const size_t hexSize = (size_t)expected->cipherHexLength + 1;
  memset(text, FILL, sizeof text);
  /* Decryption works in place: text is both the hex input and the output, so a clean failure must
     leave the 97 bytes of hex and the filler behind them as they were. */
  memcpy(text, expected->cipherHex, hexSize);
  result = exports->aesDecrypt(cipherPassword, 0, 0, text, 0);
  if (result == -1 && memcmp(text, expected->cipherHex, hexSize) == 0 &&
      Untouched(text + hexSize, sizeof text - hexSize)) {
    ++outcome->cipherFailures;
  } else if (result != (int32_t)sizeof cipherPlain || memcmp(text, cipherPlain, sizeof cipherPlain) != 0) {
    Describe(problem, problemSize, "Vorelin_AESDecrypt neither right nor -1 with the text as it was", text,
             sizeof text);
    return 0;
  }

  char plain[EXIT_TEXT_SIZE], mac[EXIT_TEXT_SIZE], nonce[EXIT_TEXT_SIZE], ip[EXIT_TEXT_SIZE];
  memset(plain, FILL, sizeof plain);
  memset(mac, FILL, sizeof mac);
  memset(nonce, FILL, sizeof nonce);
  memset(ip, FILL, sizeof ip);
  /* The filler differs from the expected 1, 2, 3 and -4, so a number left unwritten cannot pass
     for a right one. */
  int32_t ssh = INT_FILL, brd = INT_FILL, tsw = INT_FILL, ccp = INT_FILL;
  result = exports->decryptDeviceInfo(expected->record, plain, mac, nonce, &ssh, &brd, &tsw, &ccp, ip);
  if (result == 0 && Untouched(plain, sizeof plain) && Untouched(mac, sizeof mac) &&
      Untouched(nonce, sizeof nonce) && Untouched(ip, sizeof ip) && ssh == INT_FILL && brd == INT_FILL &&
      tsw == INT_FILL && ccp == INT_FILL) {
    ++outcome->cipherFailures;
  } else if (result != 1 || strcmp(plain, deviceInner) != 0 || strcmp(mac, "00:11:22:33:44:55") != 0 ||
             strcmp(nonce, devicePassword) != 0 || strcmp(ip, "10.0.0.7") != 0 || ssh != 1 || brd != 2 ||
             tsw != 3 || ccp != -4) {
    Describe(problem, problemSize, "Vorelin_DecryptDeviceInfo neither right nor 0 with nothing written",
             plain, sizeof plain);
    return 0;
  }
  return 1;
}

/* Must run before exit begins, since later rounds are compared with what the module answers here.
   Only the shape of the signature and the cipher text is checked directly; the round at the end
   then decrypts both cipher texts back to the known plain texts. */
void TakeExpectedAnswers(const HostExports *exports, ExpectedAnswers *expected) {
  /* The zeros also terminate the record for the strcat calls below. */
  memset(expected, 0, sizeof *expected);
  if (exports->makeSignature(signatureParts[0], signatureParts[1], signatureParts[2], expected->signature) !=
          64 ||
      !IsLowerHex(expected->signature, 64)) {
    FailNow("before exit", "Vorelin_MakeSignature did not give 64 hex digits");
  }
  /* 35 bytes: three blocks once padded. */
  expected->cipherHexLength = exports->aesEncrypt(cipherPassword, cipherPlain, (int32_t)sizeof cipherPlain,
                                                  expected->cipherHex, EXIT_TEXT_SIZE - 1);
  if (expected->cipherHexLength != 96 || !IsLowerHex(expected->cipherHex, 96)) {
    FailNow("before exit", "Vorelin_AESEncrypt did not give 96 hex digits");
  }
  static const char data[] = "data=";
  memcpy(expected->record, data, sizeof data);
  /* Steps back over the terminator of "data=", so the digits start at offset 5. */
  char *hex = expected->record + sizeof data - 1;
  const int32_t hexLength =
      exports->aesEncrypt(devicePassword, deviceInner, (int32_t)strlen(deviceInner), hex, EXIT_TEXT_SIZE / 2);
  /* The inner record is 58 bytes, padded to 64, which gives 128 hex digits. */
  if (hexLength != 128) FailNow("before exit", "Vorelin_AESEncrypt did not encrypt the device record");
  strcat(expected->record, ",nonce=");
  strcat(expected->record, devicePassword);

  /* Nothing shuts down yet: every call must give its right answer. */
  RoundOutcome outcome = {0};
  char problem[512];
  if (!CheckRound(exports, expected, &outcome, problem, sizeof problem)) FailNow("before exit", problem);
  /* CheckRound tolerates clean cipher failures, so they have to be ruled out separately here. */
  if (outcome.cipherFailures != 0) FailNow("before exit", "a cipher export failed");
}

/* Uses _exit because it is called from exit handlers and from threads while exit runs, where
   calling exit again is undefined. Callers rely on it not returning. */
void FailNow(const char *what, const char *problem) {
  fprintf(stderr, "%s: %s\n", what, problem);
  _exit(1);
}

/* Runs the scenario in a fresh child each time, one after another. The child reports by writing
   single-byte marks to its pipe and must end the process itself, with status 0 for success. */
void RunChildren(int runs, void (*scenario)(int run, int reportFd), ChildReports *reports) {
  memset(reports, 0, sizeof *reports);
  for (int run = 0; run < runs; ++run) {
    int fds[2];
    if (pipe(fds) != 0) FailNow("pipe", strerror(errno));
    /* Otherwise output still buffered here would be copied into the child and printed again when
       it exits. */
    fflush(NULL);
    const pid_t child = fork();
    if (child < 0) FailNow("fork", strerror(errno));
    if (child == 0) {
      close(fds[0]);
      scenario(run, fds[1]);
      FailNow("scenario", "returned instead of ending the process");
    }
    /* While the parent held a write end, the read loop would never see end of file. */
    close(fds[1]);
    /* Marks are kept per run, so reports->marks counts runs and not bytes: four threads that each
       write 'c' add 1. */
    int seen[128] = {0};
    unsigned char mark;
    ssize_t got;
    /* Reads until the child's end of the pipe closes, and only then waits for it, so a child
       cannot block on a full pipe. */
    while ((got = read(fds[0], &mark, 1)) == 1 || (got < 0 && errno == EINTR)) {
      if (got == 1 && mark < 128) seen[mark] = 1;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) FailNow("waitpid", strerror(errno));
    }
    ++reports->runs;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      /* Marks of a failed run are dropped. */
      for (int i = 0; i < 128; ++i) reports->marks[i] += seen[i];
    } else {
      ++reports->failed;
      if (WIFSIGNALED(status)) {
        fprintf(stderr, "run %d: killed by signal %d\n", run, WTERMSIG(status));
      } else {
        fprintf(stderr, "run %d: exit status %d\n", run, WEXITSTATUS(status));
      }
    }
  }
}

/* The number of runs from argv[index], or fallback when absent; 0 when the
 * argument is not a whole number from 1 to 10000. */
static int RunsArgument(int argc, char **argv, int index, int fallback) {
  if (argc <= index) return fallback;
  char *end = NULL;
  errno = 0;
  const long runs = strtol(argv[index], &end, 10);
  /* Rejects overflow through errno, an argument without digits through end, and trailing text such
     as "12x" through *end. */
  if (errno != 0 || end == argv[index] || *end != '\0' || runs < 1 || runs > 10000) return 0;
  return (int)runs;
}

/* Returns 0 only for bad arguments. After the runs it returns 1 even if some failed, so the caller
   must look at reports. */
int RunHost(int argc, char **argv, int fallbackRuns, const char **modulePath,
            void (*scenario)(int run, int reportFd), ChildReports *reports) {
  const int runs = RunsArgument(argc, argv, 2, fallbackRuns);
  if (argc < 2 || argc > 3 || runs == 0) {
    fprintf(stderr, "usage: %s path/to/libvorelin.so [runs]\n", argv[0]);
    return 0;
  }
  *modulePath = argv[1];
  /* The module path has to be stored before this, because the children get it through fork. */
  RunChildren(runs, scenario, reports);
  return 1;
}
