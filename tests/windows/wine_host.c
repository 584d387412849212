/* SPDX-License-Identifier: MIT */
/* A Windows host of vorelin.dll, 32- or 64-bit, the way existing hosts use
 * it: load the DLL by file name, resolve the five functions by name or by
 * ordinal and call them (with the standard-call convention on 32-bit).
 *
 * Checks: the export table (exactly five names at ordinals 1 to 5, no
 * decorated names), that name and ordinal give the same address, that every
 * export removes its own arguments from the stack (32-bit) or keeps every
 * register the x64 convention makes the callee preserve (64-bit), the shared
 * known-answer
 * table, the same table on several threads at once, and unloading and
 * loading the DLL again, this time with OPENSSL_CONF in the environment
 * naming a configuration that cannot load (the DLL must not read it).
 *
 *     wine_host.exe [path\to\vorelin.dll]
 *
 * Prints "wine host: all passed" and exits 0 when everything holds, and then
 * "wine host: exited cleanly" from the last exit handler to run: an exit
 * handler that the unloaded DLL left behind would crash the exit before it.
 * Hosts that look for success look for that last line. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "known_answers.h"

#define EXPORT_COUNT 5

static const char *const exportNames[EXPORT_COUNT] = {
    "Vorelin_AESDecrypt",  "Vorelin_AESEncrypt",    "Vorelin_DecryptDeviceInfo",
    "Vorelin_MakeCommKey", "Vorelin_MakeSignature",
};
/* Argument bytes of each export, as a decorated name would show them. */
static const int argumentBytes[EXPORT_COUNT] = {20, 20, 36, 8, 16};

static long failures;

static void Fail(const char *what) {
  failures++;
  printf("FAIL %s\n", what);
}

/* ---- Calling through a probe that watches the calling convention --------- */

typedef uintptr_t arg_t; /* one argument slot */

#if !defined(_WIN64)
/* StdcallProbe(fn, args, count, &change, misalign) moves the stack
 * pointer to misalign bytes below a 16-byte boundary (32-bit Windows callers
 * guarantee only 4-byte alignment), pushes count 32-bit arguments (args[0]
 * last, so it ends up first), calls fn, and stores in change how far the
 * stack pointer moved across the call: 0 when fn removed its arguments as the
 * standard-call convention requires, -4 * count for a caller-cleans function.
 * The stack pointer is restored either way, so a wrong convention is
 * reported instead of corrupting this frame. */
uint32_t StdcallProbe(FARPROC fn, const arg_t *args, uint32_t count, int32_t *change, uint32_t misalign);

#define KA_STR2(x) #x
#define KA_STR(x) KA_STR2(x)
#define KA_SYMBOL KA_STR(__USER_LABEL_PREFIX__) "StdcallProbe"

__asm__(".text\n"
        ".globl " KA_SYMBOL "\n" KA_SYMBOL ":\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl 12(%ebp), %esi\n" /* args */
        "  movl 16(%ebp), %ecx\n" /* count */
        "  andl $-16, %esp\n"
        "  subl 24(%ebp), %esp\n" /* misalign */
        "  movl %esp, %ebx\n"     /* the stack pointer before the arguments */
        "1:\n"
        "  testl %ecx, %ecx\n"
        "  jz 2f\n"
        "  decl %ecx\n"
        "  pushl (%esi,%ecx,4)\n"
        "  jmp 1b\n"
        "2:\n"
        "  call *8(%ebp)\n"
        "  movl %esp, %ecx\n"
        "  subl %ebx, %ecx\n" /* how far it moved across the call */
        "  leal -12(%ebp), %esp\n"
        "  movl 20(%ebp), %edx\n"
        "  movl %ecx, (%edx)\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n");
#else
/* Win64Probe(fn, args, count, &kept) calls fn with count arguments
 * (args holds at least 4; the first four go in rcx, rdx, r8, r9, the rest on
 * the stack above the 32-byte shadow area) after filling every register the
 * x64 convention makes the callee preserve (rbx, rsi, rdi, r12 to r15 and
 * both halves of xmm6 to xmm15) with its own pattern, and stores in kept how
 * many of those 24 values and the stack pointer were wrong after the call. */
uint64_t Win64Probe(FARPROC fn, const arg_t *args, uint32_t count, int32_t *kept);

#define KA_FILL_GPR(reg, n) "  movabsq $0x5a5a5a5a5a5a5a" #n "0, %" #reg "\n"
#define KA_FILL_XMM(reg, n)                    \
  "  movabsq $0xa5a5a5a5a5a5a5" #n "0, %rax\n" \
  "  movq %rax, %" #reg "\n"                   \
  "  incq %rax\n"                              \
  "  movq %rax, %xmm0\n"                       \
  "  punpcklqdq %xmm0, %" #reg "\n"
#define KA_CHECK_GPR(reg, n)                   \
  "  movabsq $0x5a5a5a5a5a5a5a" #n "0, %rax\n" \
  "  cmpq %rax, %" #reg "\n"                   \
  "  setne %al\n"                              \
  "  movzbl %al, %eax\n"                       \
  "  addl %eax, %r11d\n"
#define KA_CHECK_XMM(reg, n)                   \
  "  movq %" #reg ", %rax\n"                   \
  "  movabsq $0xa5a5a5a5a5a5a5" #n "0, %rdx\n" \
  "  cmpq %rdx, %rax\n"                        \
  "  setne %al\n"                              \
  "  movzbl %al, %eax\n"                       \
  "  addl %eax, %r11d\n"                       \
  "  movhlps %" #reg ", %xmm0\n"               \
  "  movq %xmm0, %rax\n"                       \
  "  incq %rdx\n"                              \
  "  cmpq %rdx, %rax\n"                        \
  "  setne %al\n"                              \
  "  movzbl %al, %eax\n"                       \
  "  addl %eax, %r11d\n"

/* Frame: rbp, 7 saved registers (56 bytes), xmm6 to xmm15 (160 bytes, 8 of
 * padding), then 80 bytes of outgoing arguments (shadow area and up to 6
 * stack arguments): the stack pointer is 16-byte aligned at the call. */
__asm__(".text\n"
        ".globl Win64Probe\n"
        "Win64Probe:\n"
        "  pushq %rbp\n"
        "  movq %rsp, %rbp\n"
        "  pushq %rbx\n"
        "  pushq %rsi\n"
        "  pushq %rdi\n"
        "  pushq %r12\n"
        "  pushq %r13\n"
        "  pushq %r14\n"
        "  pushq %r15\n"
        "  subq $168, %rsp\n"
        "  movdqu %xmm6, 0(%rsp)\n"
        "  movdqu %xmm7, 16(%rsp)\n"
        "  movdqu %xmm8, 32(%rsp)\n"
        "  movdqu %xmm9, 48(%rsp)\n"
        "  movdqu %xmm10, 64(%rsp)\n"
        "  movdqu %xmm11, 80(%rsp)\n"
        "  movdqu %xmm12, 96(%rsp)\n"
        "  movdqu %xmm13, 112(%rsp)\n"
        "  movdqu %xmm14, 128(%rsp)\n"
        "  movdqu %xmm15, 144(%rsp)\n"
        "  movq %rcx, 16(%rbp)\n" /* our own shadow area keeps the parameters */
        "  movq %rdx, 24(%rbp)\n"
        "  movq %r8, 32(%rbp)\n"
        "  movq %r9, 40(%rbp)\n"
        "  subq $80, %rsp\n"
        "  movl %r8d, %r11d\n"
        "  movl $4, %eax\n"
        "1:\n"
        "  cmpq %r11, %rax\n"
        "  jae 2f\n"
        "  movq (%rdx,%rax,8), %rcx\n"
        "  movq %rcx, (%rsp,%rax,8)\n" /* argument i at 32 + 8 * (i - 4) */
        "  incq %rax\n"
        "  jmp 1b\n"
        "2:\n" KA_FILL_GPR(rbx, 1) KA_FILL_GPR(rsi, 2) KA_FILL_GPR(rdi, 3) KA_FILL_GPR(r12, 4)
            KA_FILL_GPR(r13, 5) KA_FILL_GPR(r14, 6) KA_FILL_GPR(r15, 7) KA_FILL_XMM(xmm6, 0) KA_FILL_XMM(xmm7,
                                                                                                         1)
                KA_FILL_XMM(xmm8, 2) KA_FILL_XMM(xmm9, 3) KA_FILL_XMM(xmm10, 4) KA_FILL_XMM(xmm11, 5)
                    KA_FILL_XMM(xmm12, 6) KA_FILL_XMM(xmm13, 7) KA_FILL_XMM(xmm14, 8) KA_FILL_XMM(
                        xmm15, 9) "  movq 24(%rbp), %r10\n"
                                  "  movq (%r10), %rcx\n"
                                  "  movq 8(%r10), %rdx\n"
                                  "  movq 16(%r10), %r8\n"
                                  "  movq 24(%r10), %r9\n"
                                  "  call *16(%rbp)\n"
                                  "  movq %rax, %r10\n"
                                  "  xorl %r11d, %r11d\n"
                                  "  leaq -304(%rbp), %rax\n"
                                  "  cmpq %rax, %rsp\n"
                                  "  setne %al\n"
                                  "  movzbl %al, %eax\n"
                                  "  addl %eax, %r11d\n" KA_CHECK_GPR(rbx, 1) KA_CHECK_GPR(rsi, 2)
                                      KA_CHECK_GPR(rdi, 3) KA_CHECK_GPR(r12, 4) KA_CHECK_GPR(r13, 5)
                                          KA_CHECK_GPR(r14, 6) KA_CHECK_GPR(r15, 7) KA_CHECK_XMM(xmm6, 0)
                                              KA_CHECK_XMM(xmm7, 1) KA_CHECK_XMM(xmm8, 2)
                                                  KA_CHECK_XMM(xmm9, 3) KA_CHECK_XMM(xmm10, 4)
                                                      KA_CHECK_XMM(xmm11, 5) KA_CHECK_XMM(xmm12, 6)
                                                          KA_CHECK_XMM(xmm13, 7) KA_CHECK_XMM(xmm14, 8)
                                                              KA_CHECK_XMM(xmm15,
                                                                           9) "  movq 40(%rbp), %rdx\n"
                                                                              "  movl %r11d, (%rdx)\n"
                                                                              "  movq %r10, %rax\n"
                                                                              "  leaq -224(%rbp), %rsp\n"
                                                                              "  movdqu 0(%rsp), %xmm6\n"
                                                                              "  movdqu 16(%rsp), %xmm7\n"
                                                                              "  movdqu 32(%rsp), %xmm8\n"
                                                                              "  movdqu 48(%rsp), %xmm9\n"
                                                                              "  movdqu 64(%rsp), %xmm10\n"
                                                                              "  movdqu 80(%rsp), %xmm11\n"
                                                                              "  movdqu 96(%rsp), %xmm12\n"
                                                                              "  movdqu 112(%rsp), %xmm13\n"
                                                                              "  movdqu 128(%rsp), %xmm14\n"
                                                                              "  movdqu 144(%rsp), %xmm15\n"
                                                                              "  addq $168, %rsp\n"
                                                                              "  popq %r15\n"
                                                                              "  popq %r14\n"
                                                                              "  popq %r13\n"
                                                                              "  popq %r12\n"
                                                                              "  popq %rdi\n"
                                                                              "  popq %rsi\n"
                                                                              "  popq %rbx\n"
                                                                              "  popq %rbp\n"
                                                                              "  ret\n");
#endif

/* The probe must see a broken convention: a function that leaves its
 * arguments to the caller (32-bit), or one that changes rbx and xmm9 (64-bit). */
#if !defined(_WIN64)
static int32_t __cdecl CallerCleans(int32_t a, int32_t b) { return a + b; }
static void ProbeSelfCheck(void) {
  const arg_t args[] = {1, 2};
  int32_t change = 0;
  const uint32_t sum = StdcallProbe((FARPROC)(void (*)(void))CallerCleans, args, 2, &change, 4);
  printf("probe self-check: a caller-cleans function moved the stack pointer by %ld bytes\n", (long)change);
  if (sum != 3 || change != -8) Fail("the probe does not see a caller-cleans function");
}
#else
void Win64Clobber(void);
__asm__(".text\n"
        ".globl Win64Clobber\n"
        "Win64Clobber:\n"
        "  xorl %ebx, %ebx\n"
        "  pxor %xmm9, %xmm9\n"
        "  ret\n");
static void ProbeSelfCheck(void) {
  const arg_t args[4] = {0};
  int32_t kept = 0;
  Win64Probe((FARPROC)(void (*)(void))Win64Clobber, args, 0, &kept);
  printf("probe self-check: a function that changes rbx and xmm9 broke %ld preserved values\n", (long)kept);
  if (kept != 3) Fail("the probe does not see changed preserved registers");
}
#endif

static FARPROC probed[EXPORT_COUNT]; /* what the probing adapters call */
static volatile LONG stackChecks, stackFaults;

static uint32_t Probe(int index, const arg_t *args, uint32_t count) {
  int32_t change = 1;
#if !defined(_WIN64)
  /* Successive calls enter the export at each of the four 4-byte alignments. */
  const uint32_t misalign = (uint32_t)(InterlockedIncrement(&stackChecks) % 4) * 4;
  uint32_t result = StdcallProbe(probed[index], args, count, &change, misalign);
  if (change != 0 && InterlockedIncrement(&stackFaults) <= 10) {
    printf("FAIL %s: stack pointer moved by %ld bytes across the call\n", exportNames[index], (long)change);
  }
#else
  InterlockedIncrement(&stackChecks);
  arg_t padded[9] = {0};
  memcpy(padded, args, count * sizeof *args);
  uint32_t result = (uint32_t)Win64Probe(probed[index], padded, count, &change);
  if (change != 0 && InterlockedIncrement(&stackFaults) <= 10) {
    printf("FAIL %s: %ld preserved registers or the stack pointer changed across the call\n",
           exportNames[index], (long)change);
  }
#endif
  return result;
}

#define ARG(x) ((arg_t)(x))

static int32_t VORELIN_CALL ProbeAesDecrypt(const char *password, int32_t r1, int32_t r2, char *hexInOut,
                                            int32_t r3) {
  const arg_t args[] = {ARG(password), (uint32_t)r1, (uint32_t)r2, ARG(hexInOut), (uint32_t)r3};
  return (int32_t)Probe(0, args, 5);
}
static int32_t VORELIN_CALL ProbeAesEncrypt(const char *password, const void *plain, int32_t plainLen,
                                            char *hexOut, uint32_t size) {
  const arg_t args[] = {ARG(password), ARG(plain), (uint32_t)plainLen, ARG(hexOut), size};
  return (int32_t)Probe(1, args, 5);
}
static int32_t VORELIN_CALL ProbeDeviceInfo(const char *record, char *plain, char *mac, char *nonce,
                                            int32_t *ssh, int32_t *brd, int32_t *tsw, int32_t *ccp,
                                            char *ip) {
  const arg_t args[] = {ARG(record), ARG(plain), ARG(mac), ARG(nonce), ARG(ssh),
                        ARG(brd),    ARG(tsw),   ARG(ccp), ARG(ip)};
  return (int32_t)Probe(2, args, 9);
}
static int32_t VORELIN_CALL ProbeCommKey(const char *text, char *keyOut) {
  const arg_t args[] = {ARG(text), ARG(keyOut)};
  return (int32_t)Probe(3, args, 2);
}
static int32_t VORELIN_CALL ProbeSignature(const char *p1, const char *p2, const char *p3, char *sigOut) {
  const arg_t args[] = {ARG(p1), ARG(p2), ARG(p3), ARG(sigOut)};
  return (int32_t)Probe(4, args, 4);
}

static const KnownAnswerApi probingApi = {ProbeAesDecrypt, ProbeAesEncrypt, ProbeDeviceInfo, ProbeCommKey,
                                          ProbeSignature};

/* The functions as a host's compiler calls them: typed pointers. */
/* Through void (*)(void), the cast GCC accepts between unrelated function
 * types (FARPROC returns INT_PTR on 64-bit). */
#define KA_FN(type, f) ((type)(void (*)(void))(f))

static KnownAnswerApi DirectApi(FARPROC fn[EXPORT_COUNT]) {
  KnownAnswerApi api;
  api.aesDecrypt = KA_FN(Vorelin_AESDecryptFn, fn[0]);
  api.aesEncrypt = KA_FN(Vorelin_AESEncryptFn, fn[1]);
  api.decryptDeviceInfo = KA_FN(Vorelin_DecryptDeviceInfoFn, fn[2]);
  api.makeCommKey = KA_FN(Vorelin_MakeCommKeyFn, fn[3]);
  api.makeSignature = KA_FN(Vorelin_MakeSignatureFn, fn[4]);
  return api;
}

/* ---- The export table ----------------------------------------------------- */

static void CheckExportDirectory(HMODULE module) {
  const unsigned char *base = (const unsigned char *)module;
  const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
  const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY *entry = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
#if defined(_WIN64)
  if (nt->FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64) Fail("the DLL is not x64");
#else
  if (nt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386) Fail("the DLL is not 32-bit x86");
#endif
  if (entry->VirtualAddress == 0) {
    Fail("the DLL has no export directory");
    return;
  }
  const IMAGE_EXPORT_DIRECTORY *dir = (const IMAGE_EXPORT_DIRECTORY *)(base + entry->VirtualAddress);
  if (dir->Base != 1) Fail("ordinals do not start at 1");
  if (dir->NumberOfFunctions != EXPORT_COUNT) Fail("the DLL does not export exactly 5 functions");
  if (dir->NumberOfNames != EXPORT_COUNT) Fail("the DLL does not export exactly 5 names");
  if (dir->NumberOfNames != EXPORT_COUNT || dir->NumberOfFunctions != EXPORT_COUNT) return;
  const DWORD *names = (const DWORD *)(base + dir->AddressOfNames);
  const WORD *nameOrdinals = (const WORD *)(base + dir->AddressOfNameOrdinals);
  for (int i = 0; i < EXPORT_COUNT; i++) {
    const char *name = (const char *)(base + names[i]);
    if (strcmp(name, exportNames[i]) != 0) {
      printf("FAIL export name %d is \"%s\", expected \"%s\"\n", i, name, exportNames[i]);
      failures++;
    }
    if ((DWORD)nameOrdinals[i] + dir->Base != (DWORD)(i + 1)) {
      printf("FAIL %s is at ordinal %lu, expected %d\n", exportNames[i],
             (unsigned long)(nameOrdinals[i] + dir->Base), i + 1);
      failures++;
    }
  }
}

/* Resolves every export by name and by ordinal; both must agree. */
static int Resolve(HMODULE module, FARPROC fn[EXPORT_COUNT]) {
  int ok = 1;
  for (int i = 0; i < EXPORT_COUNT; i++) {
    FARPROC byName = GetProcAddress(module, exportNames[i]);
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
    if (byName == NULL || byOrdinal == NULL || byName != byOrdinal) {
      printf("FAIL %s: by name %#lx, by ordinal %d %#lx\n", exportNames[i], (unsigned long)(uintptr_t)byName,
             i + 1, (unsigned long)(uintptr_t)byOrdinal);
      failures++;
      ok = 0;
    }
    fn[i] = byName;

    /* Nothing answers to the compiler's decorated names. */
    char decorated[64];
    snprintf(decorated, sizeof decorated, "%s@%d", exportNames[i], argumentBytes[i]);
    if (GetProcAddress(module, decorated) != NULL) {
      printf("FAIL decorated name %s is exported\n", decorated);
      failures++;
    }
    snprintf(decorated, sizeof decorated, "_%s@%d", exportNames[i], argumentBytes[i]);
    if (GetProcAddress(module, decorated) != NULL) {
      printf("FAIL decorated name %s is exported\n", decorated);
      failures++;
    }
  }
  if (GetProcAddress(module, MAKEINTRESOURCEA(EXPORT_COUNT + 1)) != NULL) Fail("an ordinal past 5 resolves");
  return ok;
}

static void RunTable(const KnownAnswerApi *api, const char *label) {
  KnownAnswerResult result = {0, 0, 0};
  RunKnownAnswers(api, &result);
  printf("%s: %ld checks, %ld failed\n", label, result.checks, result.failures);
  if (result.checks == 0 || result.failures != 0) {
    failures += result.failures;
    Fail(label);
  }
}

/* ---- Threads -------------------------------------------------------------- */

#define THREADS 6
#define ROUNDS 15

typedef struct {
  const KnownAnswerApi *api;
  HANDLE start;
  KnownAnswerResult result;
} worker;

static DWORD WINAPI Work(LPVOID argument) {
  worker *w = (worker *)argument;
  WaitForSingleObject(w->start, INFINITE);
  for (int round = 0; round < ROUNDS; round++) RunKnownAnswers(w->api, &w->result);
  return 0;
}

static void RunThreads(const KnownAnswerApi *api, const char *label) {
  HANDLE start = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE threads[THREADS];
  worker workers[THREADS];
  int started = 0;
  for (int i = 0; i < THREADS; i++) {
    workers[i].api = api;
    workers[i].start = start;
    workers[i].result.checks = 0;
    workers[i].result.failures = 0;
    workers[i].result.quiet = 1;
    threads[i] = CreateThread(NULL, 0, Work, &workers[i], 0, NULL);
    if (threads[i] == NULL) break;
    started++;
  }
  SetEvent(start); /* all at once */
  WaitForMultipleObjects((DWORD)started, threads, TRUE, INFINITE);
  long checks = 0, failed = 0;
  for (int i = 0; i < started; i++) {
    CloseHandle(threads[i]);
    checks += workers[i].result.checks;
    failed += workers[i].result.failures;
  }
  CloseHandle(start);
  printf("%s: %d threads, %ld checks, %ld failed\n", label, started, checks, failed);
  if (started != THREADS || failed != 0 || checks == 0) {
    failures += failed;
    Fail(label);
  }
}

/* ---- Main ----------------------------------------------------------------- */

static HMODULE Load(const char *path) {
  HMODULE module = LoadLibraryA(path);
  if (module == NULL) printf("FAIL LoadLibrary(%s): error %lu\n", path, GetLastError());
  return module;
}

/* Points OPENSSL_CONF at a new file that asks for a provider that does not
 * exist: an OpenSSL that loads it fails its ciphers. */
static int WriteBrokenConfig(char path[MAX_PATH + 16]) {
  static const char text[] = "openssl_conf = openssl_init\n"
                             "[openssl_init]\n"
                             "providers = provider_sect\n"
                             "[provider_sect]\n"
                             "nosuch = nosuch_sect\n"
                             "[nosuch_sect]\n"
                             "activate = 1\n";
  char dir[MAX_PATH];
  if (GetTempPathA(MAX_PATH, dir) == 0 || GetTempFileNameA(dir, "vka", 0, path) == 0) return 0;
  FILE *file = fopen(path, "w");
  if (file == NULL) return 0;
  const int written = fputs(text, file) >= 0;
  if (fclose(file) != 0 || !written) return 0;
  char assignment[MAX_PATH + 32];
  snprintf(assignment, sizeof assignment, "OPENSSL_CONF=%s", path);
  return _putenv(assignment) == 0;
}

static int allPassed;

/* Registered first, so it runs after every handler registered later. */
static void ExitedCleanly(void) {
  if (allPassed) puts("wine host: exited cleanly");
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "vorelin.dll";
  setvbuf(stdout, NULL, _IONBF, 0);
  atexit(ExitedCleanly);

  ProbeSelfCheck();
  HMODULE module = Load(path);
  if (module == NULL) return 1;
  CheckExportDirectory(module);
  FARPROC fn[EXPORT_COUNT];
  if (!Resolve(module, fn)) return 1;
  memcpy(probed, fn, sizeof probed);

  /* Every call of the table goes through the probe. */
  RunTable(&probingApi, "known answers, stack probed");
  printf("calling convention checks: %ld calls, %ld broke it\n", (long)stackChecks, (long)stackFaults);
  if (stackChecks == 0 || stackFaults != 0) Fail("calling convention");

  const KnownAnswerApi direct = DirectApi(fn);
  RunTable(&direct, "known answers, typed pointers");
  RunThreads(&direct, "known answers on threads");
  RunThreads(&probingApi, "known answers on threads, stack probed");
  printf("calling convention checks: %ld calls in all, %ld broke it\n", (long)stackChecks, (long)stackFaults);
  if (stackFaults != 0) Fail("calling convention on threads");

  /* Unload, check it is gone, load again and call. */
  if (!FreeLibrary(module)) Fail("FreeLibrary");
  if (GetModuleHandleA(path) != NULL) Fail("the DLL stays loaded after FreeLibrary");
  char config[MAX_PATH + 16];
  const int haveConfig = WriteBrokenConfig(config);
  if (!haveConfig) Fail("could not write the OpenSSL configuration");
  module = Load(path);
  if (module == NULL) return 1;
  FARPROC again[EXPORT_COUNT];
  if (!Resolve(module, again)) return 1;
  memcpy(probed, again, sizeof probed);
  char key[VORELIN_COMM_KEY_SIZE];
  if (ProbeCommKey(FirstCommKeyText(), key) != 24 || memcmp(key, FirstCommKey(), VORELIN_COMM_KEY_SIZE) != 0)
    Fail("call after loading again");
  const KnownAnswerApi reloaded = DirectApi(again);
  RunTable(&reloaded, "known answers after loading again, OPENSSL_CONF set");
  if (!FreeLibrary(module)) Fail("second FreeLibrary");
  if (haveConfig) {
    _putenv("OPENSSL_CONF=");
    DeleteFileA(config);
  }

  if (failures != 0) {
    printf("wine host: %ld failures\n", failures);
    return 1;
  }
  puts("wine host: all passed");
  allPassed = 1;
  return 0;
}
