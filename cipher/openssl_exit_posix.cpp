// SPDX-License-Identifier: MIT
// The exit bracket on Linux and other POSIX systems: an exit handler, run
// just before OpenSSL's clean-up and when the module is unloaded, that turns
// new uses away and waits, with no bound, for the uses under way on other
// threads to leave.
#if !defined(_WIN32)
#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <openssl/crypto.h>

#include "cipher/openssl_exit.h"

// This module's handle, which the compiler's start files define: exit
// handlers registered under it also run when the module is unloaded, and are
// forgotten then.
extern "C" void* __dso_handle;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace vorelin {
namespace {

// The uses under way, counted in stripes, each alone on its cache line, so
// that a call writes only memory that calls on other CPUs rarely touch. A use
// leaves on the stripe it entered, wherever it runs by then: a sum over
// stripes that a migrating use entered and left on different stripes could
// read 0 while another use is inside.
struct alignas(64) Stripe {
  std::atomic<long> uses{0};
};

// All constant-initialised with trivial destructors: nothing here is built
// at load or released at exit. (No thread_local either: LeakSanitizer of
// Debian 12's compilers crashes on the dynamic TLS of a loaded module.) The
// flags are only read on a call's path, and live apart from the stripes.
constinit Stripe stripes[cpuSlots];
struct alignas(64) Flags {
  std::atomic<bool> turnedAway{false};
  std::atomic<bool> handlerRegistered{false};
  std::atomic<bool> keyCreated{false};
};
constinit Flags flags;
constinit std::mutex registerMutex;
// What the handler frees once every use has left: set before it is registered.
constinit std::atomic<ExitRelease> releaseAtExit{nullptr};

// Each thread's uses under way, as a count in a thread-specific value, so
// that the exit handler knows the uses of the thread it runs on: those can
// never leave (exit called from a signal handler that interrupted one, or
// from a host's callback that OpenSSL called), and it does not wait for them.
// Created, once, before the first use enters; deleted by the handler.
constinit pthread_key_t useKey{};

bool CreateUseKey() {
  if (flags.keyCreated.load(std::memory_order_acquire)) return true;
  const std::lock_guard lock(registerMutex);
  if (!flags.keyCreated.load()) flags.keyCreated.store(pthread_key_create(&useKey, nullptr) == 0);
  return flags.keyCreated.load();
}

std::uintptr_t OwnUses() { return reinterpret_cast<std::uintptr_t>(pthread_getspecific(useKey)); }

bool SetOwnUses(std::uintptr_t uses) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a count, never dereferenced
  return pthread_setspecific(useKey, reinterpret_cast<void*>(uses)) == 0;
}

// A sweep sees every use that is inside throughout it: each counts on its
// stripe from entering to leaving. Uses that enter during the sweep are
// turned away before they touch OpenSSL.
long UsesInside() {
  long uses = 0;
  for (const Stripe& stripe : stripes) uses += stripe.uses.load();
  return uses;
}

// Runs at process exit just before OpenSSL's clean-up, and when the module is
// unloaded (libcrypto is still loaded then: OpenSSL keeps itself loaded once
// initialised). Waits as long as a use of another thread is inside, however
// long the call takes (a thread stopped inside one keeps exit waiting; see
// docs/ABI.md). Once every use has left, none can come back, and what was
// registered for release is released while OpenSSL is whole, and the key
// is deleted, so that loading the module again and again does not use up
// the process's keys (a use racing exit that reads it afterwards fails
// cleanly). A use of this thread never leaves and keeps them all: the
// process is ending anyway.
void TurnAwayAndWait(void*) {
  flags.turnedAway.store(true);
  const long own = flags.keyCreated.load() ? static_cast<long>(OwnUses()) : 0;
  while (UsesInside() > own) std::this_thread::sleep_for(std::chrono::microseconds(50));
  if (own != 0) return;
  if (const ExitRelease release = releaseAtExit.load()) release();
  if (flags.keyCreated.load()) pthread_key_delete(useKey);
}

// A child of fork has only the thread that forked; uses under way on the
// others never leave there. (What they held is lost to the child.)
void AfterFork() {
  for (Stripe& stripe : stripes) stripe.uses.store(0);
}

// Registered after OpenSSL's own handler, so it runs before that one, and
// under this module's handle, as the compiler registers a destructor (a plain
// atexit from a shared object is not tied to it under every sanitizer, and
// would then run after the module is unloaded). Retried on the next use when
// registering fails.
bool RegisterExitHandler(ExitRelease release) {
  if (flags.handlerRegistered.load(std::memory_order_acquire)) return true;
  const std::lock_guard lock(registerMutex);
  if (!flags.handlerRegistered.load()) {
    releaseAtExit.store(release);
    flags.handlerRegistered.store(abi::__cxa_atexit(TurnAwayAndWait, nullptr, &__dso_handle) == 0 &&
                                  pthread_atfork(nullptr, nullptr, AfterFork) == 0);
  }
  return flags.handlerRegistered.load();
}

}  // namespace

unsigned CurrentSlot() noexcept {
  const int cpu = sched_getcpu();  // -1 where the system cannot tell
  return cpu < 0 ? 0 : static_cast<unsigned>(cpu) % cpuSlots;
}

bool EnterOpenSsl(unsigned slot, ExitRelease release) noexcept {
  // Uses turned away leave the count alone, so the exit handler is not kept
  // waiting by threads that keep calling.
  if (flags.turnedAway.load(std::memory_order_relaxed)) return false;
  try {
    if (!CreateUseKey()) return false;
  } catch (...) {  // locking the mutex failed
    return false;
  }
  // A use counts as its thread's from before it counts on its stripe until
  // after it has left it (the signal fences keep the compiler to that order),
  // so that an exit handler on this thread never waits for a use of its own.
  // A signal that calls exit between the two steps makes the handler take
  // one use of its own for a counted one and wait for one use fewer; the
  // other order would hang exit there instead. Setting the value fails only
  // when its memory cannot be had: then as when OpenSSL fails.
  if (!SetOwnUses(OwnUses() + 1)) return false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A use adds to its stripe and then reads the flag; the handler sets the
  // flag and then reads every stripe. All four are sequentially consistent,
  // so at least one side sees the other: the handler counts this use, or this
  // use sees that it is turned away. (With acquire and release alone the add
  // and the read below could be reordered: x86 hides that, ARM does not.)
  stripes[slot].uses.fetch_add(1);
  bool entered = false;
  try {
    // OpenSSL registers its clean-up when it first initialises, so the
    // handler, registered after it, runs before it. Later calls only read a
    // flag. No configuration file is read; a host's own set-up is kept.
    entered = !flags.turnedAway.load() && OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1 &&
              RegisterExitHandler(release);
  } catch (...) {  // locking the mutex failed: not entered
  }
  if (!entered) LeaveOpenSsl(slot);
  return entered;
}

// Release: what the use did with OpenSSL happens before the handler, which
// reads the stripes afterwards, frees anything. Lowering the thread's count
// cannot fail: its memory was had when it was raised.
void LeaveOpenSsl(unsigned slot) noexcept {
  stripes[slot].uses.fetch_sub(1, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  SetOwnUses(OwnUses() - 1);
}

}  // namespace vorelin
#endif
