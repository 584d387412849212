// SPDX-License-Identifier: MIT
#include "cipher/openssl_use.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>

#if !defined(_WIN32)
#include <cxxabi.h>
#include <pthread.h>

#include <chrono>
#include <mutex>
#include <thread>

// This module's handle, which the compiler's start files define: exit
// handlers registered under it also run when the module is unloaded, and are
// forgotten then.
extern "C" void* __dso_handle;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

namespace vorelin {
namespace {

// The first cipher set-up in a process would otherwise have OpenSSL read its
// configuration file. Marking the configuration as settled without one keeps
// the library from opening files; it changes nothing once OpenSSL is
// initialised, so a host that set OpenSSL up first keeps its set-up. OpenSSL
// runs this once per process; later calls only check, and fail once OpenSSL
// has been cleaned up.
bool InitialiseOpenSsl() { return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; }

// The cached cipher: a plain pointer, constant-initialised, with nothing to
// run at exit; ReleaseAes256Cbc frees what it points to.
constinit std::atomic<EVP_CIPHER*> cachedAes256Cbc{nullptr};

}  // namespace

const EVP_CIPHER* Aes256Cbc() noexcept {
  EVP_CIPHER* cipher = cachedAes256Cbc.load(std::memory_order_acquire);
  if (cipher != nullptr) return cipher;
  EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  if (fetched == nullptr) return nullptr;
  if (cachedAes256Cbc.compare_exchange_strong(cipher, fetched, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
    return fetched;
  }
  EVP_CIPHER_free(fetched);  // another thread cached its cipher first
  return cipher;
}

void ReleaseAes256Cbc() noexcept { EVP_CIPHER_free(cachedAes256Cbc.exchange(nullptr)); }

#if defined(_WIN32)

// The DLL's attach hook initialises OpenSSL without an exit handler and
// cleans it up only when the DLL is unloaded, when no call may be running.
bool EnterOpenSsl() noexcept { return InitialiseOpenSsl(); }
void LeaveOpenSsl() noexcept {}

#else

namespace {

// All constant-initialised with trivial destructors: nothing here is built
// at load or released at exit. (No thread_local either: LeakSanitizer of
// Debian 12's compilers crashes on the dynamic TLS of a loaded module.)
constinit std::atomic<bool> turnedAway{false};
constinit std::atomic<long> usesUnderWay{0};
constinit std::atomic<bool> handlerRegistered{false};
constinit std::mutex registerMutex;

// Longer than the largest call takes. The bound only matters when a use can
// never leave: exit called from a signal handler that interrupted one, or a
// thread stopped inside one; the process then still ends.
constexpr auto longestWait = std::chrono::seconds(10);

// Runs at process exit just before OpenSSL's clean-up, and when the module is
// unloaded (libcrypto is still loaded then: OpenSSL keeps itself loaded once
// initialised). Once every use has left, none can come back, and the cached
// cipher is released while OpenSSL is whole. A use that never leaves keeps
// it: the process is ending anyway.
void TurnAwayAndWait(void*) {
  turnedAway.store(true);
  const auto deadline = std::chrono::steady_clock::now() + longestWait;
  while (usesUnderWay.load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (usesUnderWay.load() == 0) ReleaseAes256Cbc();
}

// A child of fork has only the thread that forked; uses under way on the
// others never leave there.
void AfterFork() { usesUnderWay.store(0); }

// Registered after OpenSSL's own handler, so it runs before that one, and
// under this module's handle, as the compiler registers a destructor (a plain
// atexit from a shared object is not tied to it under every sanitizer, and
// would then run after the module is unloaded). Retried on the next use when
// registering fails.
bool RegisterExitHandler() {
  if (handlerRegistered.load()) return true;
  const std::lock_guard lock(registerMutex);
  if (!handlerRegistered.load()) {
    handlerRegistered.store(abi::__cxa_atexit(TurnAwayAndWait, nullptr, &__dso_handle) == 0 &&
                            pthread_atfork(nullptr, nullptr, AfterFork) == 0);
  }
  return handlerRegistered.load();
}

}  // namespace

bool EnterOpenSsl() noexcept {
  // Uses turned away leave the count alone, so the exit handler is not kept
  // waiting by threads that keep calling.
  if (turnedAway.load()) return false;
  // Counted before the check that decides: the exit handler either sees this
  // use or this use sees that it is turned away.
  usesUnderWay.fetch_add(1);
  bool entered = false;
  try {
    entered = !turnedAway.load() && InitialiseOpenSsl() && RegisterExitHandler();
  } catch (...) {  // locking the mutex failed: not entered
  }
  if (!entered) LeaveOpenSsl();
  return entered;
}

void LeaveOpenSsl() noexcept { usesUnderWay.fetch_sub(1); }

#endif

}  // namespace vorelin
