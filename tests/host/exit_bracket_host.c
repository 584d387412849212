/* SPDX-License-Identifier: MIT */
/* How the module's exit handler counts the uses under way, where signals,
 * forks and jumps cut a call short. Other threads' calls are held inside
 * OpenSSL: the host gives OpenSSL its memory functions, and a thread marked
 * to be held blocks in the first allocation its next call makes (the context
 * of a thread that has none kept), until exit has begun and a moment
 * after. An exit that frees anything of OpenSSL's on its own thread while a
 * held call is still inside has freed under it: the run fails.
 *
 *     exit_bracket_host MODULE step [runs]
 *         While another thread's call is held, exit is called from a signal
 *         handler at one instruction of main's call into the module's exit
 *         bracket (the SIGTRAP of single-stepping, at the run's instruction
 *         of those that enter and leave it, every one in turn): the exit
 *         waits for the held call, which must have returned before OpenSSL's
 *         clean-up, and never for main's own. 1,500 runs by default.
 *     exit_bracket_host MODULE fork [runs]
 *         A child made by _Fork, which runs no fork handler, while another
 *         thread's call is held: the child has no such thread, and its exit
 *         returns at once.
 *     exit_bracket_host MODULE signal-fork [runs]
 *         A child forked from a signal handler that interrupted main's call
 *         inside the bracket: the call leaves in the child, which then holds
 *         a call of a thread of its own and exits; the exit waits for that.
 *     exit_bracket_host MODULE jump [runs]
 *         A thread leaves a held call by siglongjmp from a signal handler,
 *         and ends: exit does not wait for the call it left.
 *     exit_bracket_host MODULE many [runs]
 *         More threads than the module keeps records for hold calls at
 *         once while main exits: the exit waits for every one.
 *     exit_bracket_host MODULE reload [runs]
 *         The module loaded, called from that many threads alive at once
 *         and unloaded, 200 times: the records from the heap are freed
 *         with the module, and the heap in use does not grow.
 *
 * Each run is a child process. The modes need two CPUs with different
 * slots (exit status 77 otherwise), and x86-64 for single-stepping. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "exit_support.h"

#define HOLD_AFTER_EXIT_MS 5 /* how long a held call stays once exit has begun */
#define CHILD_SECONDS 5      /* how long a grandchild's exit may take */
#define MANY_THREADS 100     /* more than the module's 64 records */
#define CPU_SLOTS 64

static const char *modulePath;
static HostExports exports;
static int reportFd = -1;
static const char password[] = "bracket password";
static const char plain[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"; /* 64 bytes */
static char expectedHex[EXIT_TEXT_SIZE];
static int cpuA, cpuB; /* two CPUs of different slots: the warm-up's, the held calls' */

static void Mark(char mark) {
  const ssize_t written = write(reportFd, &mark, 1);
  (void)written;
}

static void Pause(long microseconds) {
  const struct timespec pause = {microseconds / 1000000, (microseconds % 1000000) * 1000L};
  nanosleep(&pause, NULL);
}

/* ---- Calls held inside OpenSSL ---- */

static _Thread_local int holdNextAllocation;
static _Thread_local long holdExtraMs; /* held this much longer */
static atomic_int held;                /* calls inside a held allocation now */
static atomic_int exitBegun;           /* set by the host's handler that runs before the module's */
static atomic_int freedUnder;          /* the exiting thread freed while a call was held */
static pthread_t exitThread;

static void *HostMalloc(size_t size, const char *file, int line) {
  (void)file;
  (void)line;
  if (holdNextAllocation) {
    holdNextAllocation = 0;
    atomic_fetch_add(&held, 1);
    while (!atomic_load(&exitBegun)) Pause(100);
    Pause((HOLD_AFTER_EXIT_MS + holdExtraMs) * 1000L);
    atomic_fetch_sub(&held, 1);
  }
  return malloc(size);
}

static void *HostRealloc(void *at, size_t size, const char *file, int line) {
  (void)file;
  (void)line;
  return realloc(at, size);
}

static void HostFree(void *at, const char *file, int line) {
  (void)file;
  (void)line;
  if (at != NULL && atomic_load(&exitBegun) && atomic_load(&held) > 0 &&
      pthread_equal(pthread_self(), exitThread)) {
    atomic_store(&freedUnder, 1);
  }
  free(at);
}

/* Registered once the module's handler is: runs just before it. */
static void MarkExitBegun(void) {
  exitThread = pthread_self();
  atomic_store(&exitBegun, 1);
}

static void PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET((size_t)cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) FailNow("sched_setaffinity", strerror(errno));
}

/* The calls a held thread makes, and what they gave. */
typedef struct HeldCall {
  pthread_t thread;
  long extraMs;
  atomic_int done;
  int32_t result;
  char hex[EXIT_TEXT_SIZE];
} HeldCall;

static int32_t Encrypt(char *hex) {
  return exports.aesEncrypt(password, plain, (int32_t)(sizeof plain - 1), hex, EXIT_TEXT_SIZE - 1);
}

static void *HeldCallMain(void *arg) {
  HeldCall *call = arg;
  PinTo(cpuB);
  holdNextAllocation = 1;
  holdExtraMs = call->extraMs;
  call->result = Encrypt(call->hex);
  atomic_store(&call->done, 1);
  return NULL;
}

/* One after the other: each thread's first call claims the module's next
 * record for its thread, the first ones the module's own. */
static void StartHeld(HeldCall *calls, int count) {
  for (int i = 0; i < count; ++i) {
    if (pthread_create(&calls[i].thread, NULL, HeldCallMain, &calls[i]) != 0)
      FailNow("pthread_create", "failed");
    while (atomic_load(&held) < i + 1) Pause(100);
  }
}

/* Runs after OpenSSL's clean-up: the held calls returned, with the right
 * answer, before anything was freed on the exiting thread. */
static HeldCall *checkedCalls;
static int checkedCount;
static char checkedMark;

static void CheckAfterCleanUp(void) {
  if (atomic_load(&freedUnder))
    FailNow("exit", "freed OpenSSL's memory while another thread's call was inside");
  for (int i = 0; i < checkedCount; ++i) {
    for (int wait = 0; wait < 2000 && !atomic_load(&checkedCalls[i].done); ++wait) Pause(1000);
    if (!atomic_load(&checkedCalls[i].done))
      FailNow("after OpenSSL's clean-up", "a held call has not returned");
    if (checkedCalls[i].result != (int32_t)strlen(expectedHex) ||
        strcmp(checkedCalls[i].hex, expectedHex) != 0) {
      FailNow("after OpenSSL's clean-up", "a held call gave a wrong answer");
    }
  }
  Mark(checkedMark);
}

/* The module loaded with OpenSSL's memory functions the host's, main on the
 * warm-up CPU, one call made (OpenSSL and the module's exit handler set up,
 * a context kept for main), and the host's handler that
 * runs before the module's registered. */
static void SetUp(HeldCall *checked, int count, char mark) {
  checkedCalls = checked;
  checkedCount = count;
  checkedMark = mark;
  if (atexit(CheckAfterCleanUp) != 0) FailNow("atexit", "no room for the handler");
  if (CRYPTO_set_mem_functions(HostMalloc, HostRealloc, HostFree) != 1) {
    FailNow("CRYPTO_set_mem_functions", "OpenSSL allocated before the host could set its functions");
  }
  LoadExports(modulePath, &exports);
  PinTo(cpuA);
  if (Encrypt(expectedHex) != 2 * 80)
    FailNow("before exit", "Vorelin_AESEncrypt did not give 160 hex digits");
  if (atexit(MarkExitBegun) != 0) FailNow("atexit", "no room for the handler");
}

/* Waits up to CHILD_SECONDS for a child that should exit at once. */
static void ExpectPromptExit(pid_t child, const char *what) {
  int status = 0;
  for (int waited = 0; waited < CHILD_SECONDS * 1000; ++waited) {
    const pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        FailNow(what, "the child did not exit with status 0");
      return;
    }
    if (got < 0 && errno != EINTR) FailNow("waitpid", strerror(errno));
    Pause(1000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  FailNow(what, "the child's exit still waits");
}

/* ---- Single-stepping through the bracket ---- */

static uintptr_t enterAt, leaveAt; /* where EnterOpenSsl and LeaveOpenSsl start */

/* The module's own (local) function whose mangled name starts with prefix,
 * from the file's symbol table, at its address in this process. */
static uintptr_t FindFunction(const char *prefix) {
  const int fd = open(modulePath, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) FailNow("open", modulePath);
  const size_t size = (size_t)info.st_size;
  const unsigned char *file = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (file == MAP_FAILED || size < sizeof(Elf64_Ehdr)) FailNow("mmap", modulePath);
  const Elf64_Ehdr *header = (const Elf64_Ehdr *)file;
  const Elf64_Shdr *sections = (const Elf64_Shdr *)(file + header->e_shoff);
  uintptr_t found = 0;
  for (unsigned i = 0; i < header->e_shnum && found == 0; ++i) {
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    const Elf64_Sym *symbols = (const Elf64_Sym *)(file + sections[i].sh_offset);
    const char *names = (const char *)(file + sections[sections[i].sh_link].sh_offset);
    const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 0; s < count; ++s) {
      const char *name = names + symbols[s].st_name;
      /* Not a part the compiler split off (NAME.cold). */
      if (ELF64_ST_TYPE(symbols[s].st_info) == STT_FUNC && symbols[s].st_value != 0 &&
          strncmp(name, prefix, strlen(prefix)) == 0 && strchr(name, '.') == NULL) {
        found = (uintptr_t)symbols[s].st_value;
        break;
      }
    }
  }
  munmap((void *)file, size);
  if (found == 0) FailNow("the module's symbol table has no function", prefix);
  Dl_info where;
  void *exported = NULL;
  memcpy(&exported, &exports.aesEncrypt, sizeof exported); /* POSIX: the same representation */
  if (dladdr(exported, &where) == 0) FailNow("dladdr", "cannot find the module");
  return (uintptr_t)where.dli_fbase + found;
}

/* Each of the bracket's two functions starts with a breakpoint (int3). When
 * main's call reaches one, the SIGTRAP handler takes both out and steps
 * (the trap flag) from that function's first instruction until it returns,
 * then puts them back: it sees main stopped before each instruction of the
 * function and of what it calls, one after the other, and acts there. */
enum { COUNT_ONLY, EXIT_AT_TARGET, FORK_AT_LEAVE };
#define TRAP_FLAG 0x100
static int trapAction;
static long stepped, target;
static uintptr_t returnTo, returnSp;
static unsigned char enterByte, leaveByte;
static pid_t forked = -1;

static void MakeWritable(uintptr_t at) {
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  if (mprotect((void *)(at & ~(page - 1)), 2 * page, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    FailNow("mprotect", "cannot patch the module's code");
  }
}

static void SetBreakpoints(void) {
  *(volatile unsigned char *)enterAt = 0xCC;
  *(volatile unsigned char *)leaveAt = 0xCC;
}

static void ClearBreakpoints(void) {
  *(volatile unsigned char *)enterAt = enterByte;
  *(volatile unsigned char *)leaveAt = leaveByte;
}

static void OnTrap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  ucontext_t *state = context;
  greg_t *registers = state->uc_mcontext.gregs;
  uintptr_t ip = (uintptr_t)registers[REG_RIP];
  const uintptr_t sp = (uintptr_t)registers[REG_RSP];
  if (returnTo == 0) {
    if (ip - 1 != enterAt && ip - 1 != leaveAt) FailNow("SIGTRAP", "not at one of the breakpoints");
    ClearBreakpoints();
    ip -= 1;
    registers[REG_RIP] = (greg_t)ip;
    registers[REG_EFL] |= TRAP_FLAG;
    returnTo = *(const uintptr_t *)sp;
    returnSp = sp + sizeof(uintptr_t);
  } else if (ip == returnTo && sp == returnSp) {
    registers[REG_EFL] &= ~(greg_t)TRAP_FLAG;
    returnTo = 0;
    SetBreakpoints();
    return;
  }
  ++stepped;
  if (trapAction == EXIT_AT_TARGET && stepped == target) {
    Mark('x');
    exit(0);
  }
  if (trapAction == FORK_AT_LEAVE && ip == leaveAt) {
    /* Inside the use, which is about to leave: no more steps. */
    registers[REG_EFL] &= ~(greg_t)TRAP_FLAG;
    returnTo = 0;
    trapAction = COUNT_ONLY;
    forked = fork();
    if (forked < 0) FailNow("fork", "failed");
  }
}

static void SetUpStepping(void) {
  enterAt = FindFunction("_ZN7vorelin12EnterOpenSsl");
  leaveAt = FindFunction("_ZN7vorelin12LeaveOpenSsl");
  MakeWritable(enterAt);
  MakeWritable(leaveAt);
  enterByte = *(const unsigned char *)enterAt;
  leaveByte = *(const unsigned char *)leaveAt;
  struct sigaction onTrap;
  memset(&onTrap, 0, sizeof onTrap);
  onTrap.sa_sigaction = OnTrap;
  onTrap.sa_flags = SA_SIGINFO;
  sigemptyset(&onTrap.sa_mask);
  if (sigaction(SIGTRAP, &onTrap, NULL) != 0) FailNow("sigaction", "cannot set the trap handler");
}

/* One call of main's through the breakpoints; returns how many instructions
 * of the bracket it stopped at. */
static long SteppedCall(int action, long at) {
  trapAction = action;
  target = at;
  stepped = 0;
  returnTo = 0;
  char hex[EXIT_TEXT_SIZE];
  SetBreakpoints();
  const int32_t result = Encrypt(hex);
  ClearBreakpoints();
  if (result != (int32_t)strlen(expectedHex) || strcmp(hex, expectedHex) != 0) {
    FailNow("stepped call", "wrong answer");
  }
  return stepped;
}

/* ---- The scenarios ---- */

static HeldCall calls[MANY_THREADS];

static void StepScenario(int run, int fd) {
  reportFd = fd;
  SetUp(calls, 1, 'l');
  SetUpStepping();
  const long instructions = SteppedCall(COUNT_ONLY, 0);
  if (instructions < 2) FailNow("stepped call", "never went through the bracket");
  if (run == 0) printf("the bracket runs %ld instructions a call\n", instructions);
  fflush(stdout);
  StartHeld(calls, 1);
  /* Every instruction in turn, the runs spread over them. */
  SteppedCall(EXIT_AT_TARGET, 1 + run % instructions);
  FailNow("stepped call", "returned before its instruction");
}

static void ForkScenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  SetUp(calls, 1, 'l');
  StartHeld(calls, 1);
  const pid_t child = _Fork();
  if (child < 0) FailNow("_Fork", strerror(errno));
  if (child == 0) {
    atomic_store(&held, 0); /* no such thread here */
    checkedCount = 0;
    checkedMark = 'f';
    exit(0);
  }
  ExpectPromptExit(child, "child of _Fork");
  exit(0);
}

static void SignalForkScenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  SetUp(NULL, 0, 'l');
  SetUpStepping();
  SteppedCall(FORK_AT_LEAVE, 0);
  if (forked < 0) FailNow("stepped call", "never reached LeaveOpenSsl");
  if (forked > 0) {
    ExpectPromptExit(forked, "child forked from a signal handler");
    exit(0);
  }
  /* The child: its own thread's call, held while it exits. */
  checkedMark = 's';
  checkedCalls = calls;
  checkedCount = 1;
  StartHeld(calls, 1);
  exit(0);
}

static sigjmp_buf jumpBack;
static void JumpOut(int signal) {
  (void)signal;
  siglongjmp(jumpBack, 1);
}

static void *JumpingThread(void *arg) {
  (void)arg;
  PinTo(cpuB);
  char hex[EXIT_TEXT_SIZE];
  if (sigsetjmp(jumpBack, 1) == 0) {
    holdNextAllocation = 1;
    Encrypt(hex);
    FailNow("jump", "the held call returned");
  }
  atomic_fetch_sub(&held, 1); /* left the allocation by the jump */
  return NULL;
}

static void *Watchdog(void *arg) {
  (void)arg;
  Pause(CHILD_SECONDS * 1000000L);
  FailNow("exit", "still waiting for the call a thread jumped out of before it ended");
  return NULL;
}

static void JumpScenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  SetUp(NULL, 0, 'j');
  struct sigaction onSignal;
  memset(&onSignal, 0, sizeof onSignal);
  onSignal.sa_handler = JumpOut;
  sigemptyset(&onSignal.sa_mask);
  if (sigaction(SIGUSR2, &onSignal, NULL) != 0) FailNow("sigaction", "cannot set the handler");
  pthread_t thread;
  if (pthread_create(&thread, NULL, JumpingThread, NULL) != 0) FailNow("pthread_create", "failed");
  while (atomic_load(&held) < 1) Pause(100);
  pthread_kill(thread, SIGUSR2); /* the host's time-out for the call */
  pthread_join(thread, NULL);
  pthread_t watchdog;
  if (pthread_create(&watchdog, NULL, Watchdog, NULL) != 0) FailNow("pthread_create", "failed");
  exit(0);
}

static void ManyScenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  SetUp(calls, MANY_THREADS, 'l');
  calls[MANY_THREADS - 1].extraMs = 4 * HOLD_AFTER_EXIT_MS; /* one with a record from the heap */
  StartHeld(calls, MANY_THREADS);
  exit(0);
}

static pthread_barrier_t allCalled;
static AESEncryptFn reloadedEncrypt;

static void *CallOnce(void *arg) {
  (void)arg;
  char hex[EXIT_TEXT_SIZE];
  if (reloadedEncrypt(password, plain, (int32_t)(sizeof plain - 1), hex, EXIT_TEXT_SIZE - 1) != 2 * 80) {
    FailNow("reload", "Vorelin_AESEncrypt did not give 160 hex digits");
  }
  pthread_barrier_wait(&allCalled); /* every thread keeps its record until all have one */
  return NULL;
}

static void ReloadScenario(int run, int fd) {
  (void)run;
  reportFd = fd;
  enum { CYCLES = 200, SETTLED = 20 };
  long settledHeap = 0;
  for (int cycle = 0; cycle < CYCLES; ++cycle) {
    void *module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) FailNow("dlopen", dlerror());
    void *symbol = dlsym(module, "Vorelin_AESEncrypt");
    if (symbol == NULL) FailNow("dlsym", "Vorelin_AESEncrypt");
    memcpy(&reloadedEncrypt, &symbol, sizeof symbol);
    pthread_barrier_init(&allCalled, NULL, MANY_THREADS);
    for (int i = 0; i < MANY_THREADS; ++i) {
      if (pthread_create(&calls[i].thread, NULL, CallOnce, NULL) != 0) FailNow("pthread_create", "failed");
    }
    for (int i = 0; i < MANY_THREADS; ++i) pthread_join(calls[i].thread, NULL);
    pthread_barrier_destroy(&allCalled);
    if (dlclose(module) != 0) FailNow("dlclose", dlerror());
    if (cycle == SETTLED) settledHeap = (long)mallinfo2().uordblks;
  }
  /* Kept records would be 36 of 64 bytes a cycle, 400 KiB in all. */
  const long grown = (long)mallinfo2().uordblks - settledHeap;
  if (grown > 16 * 1024) {
    char problem[96];
    snprintf(problem, sizeof problem, "the heap in use grew by %ld bytes", grown);
    FailNow("reload", problem);
  }
  Mark('r');
  exit(0);
}

/* Two CPUs this process may run on whose slots differ. */
static int FindTwoCpus(void) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET((size_t)cpu, &allowed)) continue;
    if (first < 0) {
      first = cpu;
    } else if (cpu % CPU_SLOTS != first % CPU_SLOTS) {
      cpuA = first;
      cpuB = cpu;
      return 1;
    }
  }
  return 0;
}

int main(int argc, char **argv) {
  static const struct {
    const char *name;
    void (*scenario)(int, int);
    int runs;
    char mark;
  } modes[] = {
      {"step", StepScenario, 1500, 'l'},
      {"fork", ForkScenario, 20, 'f'},
      {"signal-fork", SignalForkScenario, 20, 's'},
      {"jump", JumpScenario, 20, 'j'},
      {"many", ManyScenario, 10, 'l'},
      {"reload", ReloadScenario, 1, 'r'},
  };
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s path/to/libvorelin.so step|fork|signal-fork|jump|many|reload [runs]\n",
            argv[0]);
    return 2;
  }
  size_t mode = 0;
  while (mode < sizeof modes / sizeof modes[0] && strcmp(modes[mode].name, argv[2]) != 0) ++mode;
  if (mode == sizeof modes / sizeof modes[0]) {
    fprintf(stderr, "unknown mode %s\n", argv[2]);
    return 2;
  }
  if (!FindTwoCpus()) {
    printf("exit bracket host: skipped, needs two CPUs of different slots\n");
    return 77;
  }
  /* RunHost takes the runs from argv[2]: give it the module and the count. */
  char *hostArgv[3] = {argv[0], argv[1], argc == 4 ? argv[3] : NULL};
  ChildReports reports;
  if (!RunHost(argc == 4 ? 3 : 2, hostArgv, modes[mode].runs, &modulePath, modes[mode].scenario, &reports))
    return 2;
  printf("exit bracket host (%s): %d runs, %d failed; %d checked after the clean-up\n", modes[mode].name,
         reports.runs, reports.failed, reports.marks[(unsigned char)modes[mode].mark]);
  if (modes[mode].scenario == StepScenario) printf("exits from the trap handler: %d\n", reports.marks['x']);
  if (reports.failed != 0 || reports.marks[(unsigned char)modes[mode].mark] != reports.runs) return 1;
  if (modes[mode].scenario == StepScenario && reports.marks['x'] != reports.runs) return 1;
  return 0;
}
