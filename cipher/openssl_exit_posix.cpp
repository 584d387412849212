// SPDX-License-Identifier: MIT
// The exit bracket on Linux and other POSIX systems: an exit handler, run
// just before OpenSSL's clean-up and when the module is unloaded, that turns
// new uses away and waits, with no bound, for the uses under way on other
// threads of the process to leave.
#if !defined(_WIN32)
#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#include <openssl/crypto.h>

#include "cipher/openssl_exit.h"

// This module's handle, which the compiler's start files define: exit
// handlers registered under it also run when the module is unloaded, and are
// forgotten then.
extern "C" void* __dso_handle;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace vorelin {

// A thread's uses under way, alone on its cache line, which only that thread
// writes on a call's path. Entering and leaving change it in one store (or
// one locked add) each, so at every instruction a signal can land on, the
// count says whether
// the thread is inside: the exit handler, run on that thread from a signal
// handler, never waits for a use of its own, nor takes one of another
// thread's for its own. A record is owned by one live thread (owner, its
// pthread_self) from its first use until it ends, then goes back for the
// next thread that needs one. It also holds the pool's kept context, on the
// same line: a thread's context is touched only by that thread's calls, so
// no two threads' calls write one cache line, wherever OpenSSL placed the
// contexts. The thread's context is freed as it ends (SettleEndingThread),
// or by the exit handler's release, after every use has left (its count's
// release orders what the use stored).
struct alignas(64) ThreadUses {
  std::atomic<long> uses{0};
  std::atomic<std::uintptr_t> owner{0};  // 0: free
  ThreadUses* next = nullptr;            // the heap's records: set before one is published
  KeptPlace kept{nullptr};
};

namespace {

// All constant-initialised with trivial destructors: nothing here is built
// at load or released at exit. (No thread_local either: LeakSanitizer of
// Debian 12's compilers crashes on the dynamic TLS of a loaded module.) The
// records of the first threads live in the module; threads beyond them get
// records from the heap, which are kept for later threads and freed when the
// module is unloaded. The flags are only read on a call's path.
constexpr unsigned recordsInModule = 64;
constinit ThreadUses moduleRecords[recordsInModule];
constinit std::atomic<ThreadUses*> heapRecords{nullptr};
struct alignas(64) Flags {
  std::atomic<bool> turnedAway{false};
  std::atomic<bool> handlerRegistered{false};
  std::atomic<bool> keyCreated{false};
  std::atomic<bool> unloading{false};
  // Set once, before the handler is registered, when the process could
  // register for expedited membarrier: uses then count on their records with
  // plain loads and stores, and the handler's barrier orders them.
  std::atomic<bool> barrierForUses{false};
  // The process whose threads the records count: the one that registered the
  // handler, or the child of a fork that ran the handlers. Read and written
  // by the handlers and the registration only, never on a call's path.
  std::atomic<pid_t> countingProcess{0};
};
constinit Flags flags;
constinit std::mutex registerMutex;
// What the handler frees once every use has left, and ending threads their
// places: set before the handler is registered.
constinit std::atomic<const PoolRelease*> releaseAtExit{nullptr};

// The calling thread's record, as a thread-specific value. Created, once,
// before the first use enters; deleted by the handler.
constinit pthread_key_t useKey{};

// A thread's id as a number, whether pthread_t is an integer (glibc) or a
// pointer; a template, so that the branch not taken is never compiled (an
// integer's reinterpret_cast is ill-formed where the two types differ, as
// unsigned long and unsigned int do on 32-bit ARM).
template <typename Id>
std::uintptr_t AsNumber(Id id) {
  static_assert(std::is_integral_v<Id> || std::is_pointer_v<Id>);
  if constexpr (std::is_pointer_v<Id>) {
    return reinterpret_cast<std::uintptr_t>(id);
  } else {
    return static_cast<std::uintptr_t>(id);
  }
}

std::uintptr_t ThisThread() { return AsNumber(pthread_self()); }

// Runs as a thread that has used the module ends. Its count is 0 unless a
// use never left: one its thread jumped out of (siglongjmp from a signal
// handler that interrupted it). That use can never leave now, so it is
// settled here, and exit does not wait for it. (What it held is lost.) The
// thread's place is emptied inside a use of its own, counted as any use is
// against the handler, so that the next thread to own the record makes its
// context in its own memory: a context handed on stays where the ending
// thread's allocator put it, and a later thread of that allocator's arena
// could make its own beside it, on lines the two threads then share. Once
// uses are turned away the handler frees the place instead.
void SettleEndingThread(void* value) {
  auto* record = static_cast<ThreadUses*>(value);
  record->uses.store(1);  // sequentially consistent with the read below
  const PoolRelease* release = releaseAtExit.load();
  if (!flags.turnedAway.load() && release != nullptr) release->place(record->kept);
  record->uses.store(0, std::memory_order_release);
  record->owner.store(0, std::memory_order_release);
}

// Registers the process for the barrier that FenceEveryThread puts on every
// running thread of it; false where the system has none (older kernels,
// emulators, other systems).
bool RegisterBarrier() {
#if defined(__linux__) && defined(SYS_membarrier)
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#else
  return false;
#endif
}

// A full memory barrier on every thread of the process that runs now (one
// that does not run passes through the kernel's, switching): what a use
// wrote before it is seen by the caller afterwards, and what the caller
// wrote before is seen by what the use reads after it. Should the call fail
// for a registered process, a pause lets the other CPUs' writes drain.
void FenceEveryThread() {
#if defined(__linux__) && defined(SYS_membarrier)
  if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
#endif
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CreateUseKey() {
  if (flags.keyCreated.load(std::memory_order_acquire)) return true;
  const std::lock_guard lock(registerMutex);
  if (!flags.keyCreated.load()) flags.keyCreated.store(pthread_key_create(&useKey, SettleEndingThread) == 0);
  return flags.keyCreated.load();
}

bool Claim(ThreadUses& record, std::uintptr_t self) {
  std::uintptr_t free = 0;
  return record.owner.load(std::memory_order_relaxed) == 0 &&
         record.owner.compare_exchange_strong(free, self, std::memory_order_acquire,
                                              std::memory_order_relaxed);
}

// A free record owned by the calling thread from now on: one of the module's,
// a kept one from the heap, or a new one. Null when memory cannot be had.
// The owner is set in the one step that claims a record, so that a fork
// from a signal handler that interrupts this leaves no doubt whose it is.
ThreadUses* ClaimRecord() {
  const std::uintptr_t self = ThisThread();
  for (ThreadUses& record : moduleRecords) {
    if (Claim(record, self)) return &record;
  }
  for (ThreadUses* record = heapRecords.load(); record != nullptr; record = record->next) {
    if (Claim(*record, self)) return record;
  }
  auto* record = new (std::nothrow) ThreadUses;
  if (record == nullptr) return nullptr;
  record->owner.store(self, std::memory_order_relaxed);
  // Published before its first use counts on it, in the order that the
  // handler, which reads the list after it has turned uses away, sees it.
  record->next = heapRecords.load();
  while (!heapRecords.compare_exchange_weak(record->next, record)) {
  }
  return record;
}

// The calling thread's record, claimed on its first use. Null when it
// cannot be had (memory for it or for the thread-specific value).
ThreadUses* OwnRecord() {
  if (!CreateUseKey()) return nullptr;
  if (void* value = pthread_getspecific(useKey)) return static_cast<ThreadUses*>(value);
  ThreadUses* record = ClaimRecord();
  if (record != nullptr && pthread_setspecific(useKey, record) != 0) {
    record->owner.store(0, std::memory_order_release);
    record = nullptr;
  }
  return record;
}

template <typename Visit>
void ForEachRecord(Visit visit) {
  for (ThreadUses& record : moduleRecords) visit(record);
  for (ThreadUses* record = heapRecords.load(); record != nullptr; record = record->next) visit(*record);
}

// A sweep sees every use that is inside throughout it: each counts on its
// thread's record from entering to leaving. Uses that enter during the sweep
// are turned away before they touch OpenSSL.
bool OtherUsesInside(const ThreadUses* own) {
  bool inside = false;
  ForEachRecord(
      [&](const ThreadUses& record) { inside = inside || (&record != own && record.uses.load() != 0); });
  return inside;
}

// Runs at process exit just before OpenSSL's clean-up, and when the module is
// unloaded (libcrypto is still loaded then: OpenSSL keeps itself loaded once
// initialised). Waits as long as a use of another thread is inside, however
// long the call takes (a thread stopped inside one keeps exit waiting; see
// docs/ABI.md). In a process made by a fork that ran no handler (_Fork, or a
// fork from a signal handler of a system that runs none there), only the
// thread that forked exists, and the records of the others count uses that
// are not this process's: it waits for none. Once every use has left, none
// can come back, and what was registered for release is released while
// OpenSSL is whole, and the key is deleted, so that loading the module again
// and again does not use up the process's keys (a use racing exit that
// reads it afterwards fails cleanly). A use of this thread never leaves
// (exit called from a signal handler that interrupted one, or from a host's
// callback that OpenSSL called) and keeps them all: the process is ending
// anyway.
void TurnAwayAndWait(void*) {
  flags.turnedAway.store(true);
  if (flags.barrierForUses.load()) FenceEveryThread();
  const ThreadUses* own =
      flags.keyCreated.load() ? static_cast<const ThreadUses*>(pthread_getspecific(useKey)) : nullptr;
  if (getpid() == flags.countingProcess.load()) {
    while (OtherUsesInside(own)) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (own != nullptr && own->uses.load() != 0) {
    // Unloaded all the same (by a thread that jumped out of a call): no
    // thread may run the module's code for the key as it ends.
    if (flags.unloading.load()) pthread_key_delete(useKey);
    return;
  }
  if (const PoolRelease* release = releaseAtExit.load()) release->all();
  if (flags.keyCreated.load()) pthread_key_delete(useKey);
  // Only when the module is unloaded: at exit, other threads may still be
  // about to count on their records.
  if (flags.unloading.load()) {
    for (ThreadUses* record = heapRecords.exchange(nullptr); record != nullptr;) {
      ThreadUses* next = record->next;
      delete record;
      record = next;
    }
  }
}

// Runs when the module is unloaded, just before the C library runs the exit
// handler registered under the module's handle; at process exit, only after
// every exit handler (the order of glibc and musl). So it tells the handler
// that it runs for an unload, where no use can be under way or come.
__attribute__((destructor)) void NoteUnloading() {
  if (flags.handlerRegistered.load() && !flags.turnedAway.load()) flags.unloading.store(true);
}

// A child of fork has only the thread that forked: the uses of the others
// never leave there, and their records go back. (What they held is lost to
// the child.) The record of the thread that forked, which a signal handler
// may have forked from inside a use, keeps its count.
void AfterFork() {
  flags.countingProcess.store(getpid());
  // The child, with one thread, keeps the barrier only when it can register
  // for it itself.
  if (flags.barrierForUses.load()) flags.barrierForUses.store(RegisterBarrier());
  const std::uintptr_t self = ThisThread();
  ForEachRecord([&](ThreadUses& record) {
    if (record.owner.load() != self) {
      record.uses.store(0);
      record.owner.store(0);
    }
  });
}

// Registered after OpenSSL's own handler, so it runs before that one, and
// under this module's handle, as the compiler registers a destructor (a plain
// atexit from a shared object is not tied to it under every sanitizer, and
// would then run after the module is unloaded). Retried on the next use when
// registering fails.
bool RegisterExitHandler(const PoolRelease* release) {
  if (flags.handlerRegistered.load(std::memory_order_acquire)) return true;
  const std::lock_guard lock(registerMutex);
  if (!flags.handlerRegistered.load()) {
    releaseAtExit.store(release);
    flags.countingProcess.store(getpid());
    if (!flags.barrierForUses.load()) flags.barrierForUses.store(RegisterBarrier());
    flags.handlerRegistered.store(abi::__cxa_atexit(TurnAwayAndWait, nullptr, &__dso_handle) == 0 &&
                                  pthread_atfork(nullptr, nullptr, AfterFork) == 0);
  }
  return flags.handlerRegistered.load();
}

}  // namespace

ThreadUses* EnterOpenSsl(const PoolRelease* release) noexcept {
  // Uses turned away leave the count alone, so the exit handler is not kept
  // waiting by threads that keep calling.
  if (flags.turnedAway.load(std::memory_order_relaxed)) return nullptr;
  ThreadUses* record = nullptr;
  try {
    record = OwnRecord();
  } catch (...) {  // locking the mutex failed
  }
  if (record == nullptr) return nullptr;  // as when OpenSSL has no memory
  // A use adds to its record and then reads the flag; the handler sets the
  // flag and then reads every record, so at least one side must see the
  // other: the handler counts this use, or this use sees that it is turned
  // away. Either all four are sequentially consistent (a locked add on x86),
  // or, once the process has the barrier, the add is a plain load and store
  // that the compiler keeps before the read, and the handler's barrier,
  // between its write and its reads, stands in for this side's fence. (With
  // neither, the add and the read could be reordered on every CPU.) Only this
  // thread writes the count: a use nested in a signal handler that lands
  // between the load and the store has left again before the store.
  if (flags.barrierForUses.load(std::memory_order_relaxed)) {
    record->uses.store(record->uses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    record->uses.fetch_add(1);
  }
  bool entered = false;
  try {
    // OpenSSL registers its clean-up when it first initialises, so the
    // handler, registered after it, runs before it. Later calls only read a
    // flag. No configuration file is read; a host's own set-up is kept.
    entered = !flags.turnedAway.load() && OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1 &&
              RegisterExitHandler(release);
  } catch (...) {  // locking the mutex failed: not entered
  }
  if (entered) return record;
  LeaveOpenSsl(record);
  return nullptr;
}

// Release: what the use did with OpenSSL happens before the handler, which
// reads the records afterwards, frees anything. A plain load and store, as
// only this thread writes the count (see EnterOpenSsl); locked operations on
// both sides of a call were about 2% of a 64-byte encryption's time.
void LeaveOpenSsl(ThreadUses* uses) noexcept {
  uses->uses.store(uses->uses.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

// A use nested in a signal handler sees the count of the use it
// interrupted as well; so does every later use of a thread that jumped out
// of one, which then keep nothing.
KeptPlace* KeptPlaceOf(ThreadUses* uses) noexcept {
  return uses->uses.load(std::memory_order_relaxed) == 1 ? &uses->kept : nullptr;
}

void ForEachKeptPlace(void (*visit)(KeptPlace& place) noexcept) noexcept {
  ForEachRecord([visit](ThreadUses& record) { visit(record.kept); });
}

}  // namespace vorelin
#endif
