// SPDX-License-Identifier: MIT
// The exit bracket of the Windows DLL: its attach and detach hook. libcrypto
// is linked into the DLL. Left to itself it would register its cleanup with
// the process's C runtime, which calls it at process exit even after
// FreeLibrary has unmapped it, and would read a configuration file named by
// the host's environment. The attach hook initialises it without both; the
// detach hook cleans it up: per thread as threads end, and whole when the
// DLL is unloaded (not at process exit, where reserved is non-null and the
// system reclaims everything). A host must not unload the DLL while a call
// may be running, so uses need no counting here.
#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <iterator>

#include <openssl/crypto.h>

#include "cipher/openssl_exit.h"

namespace vorelin {
namespace {

// What the detach hook frees before it cleans OpenSSL up: set by the first use.
constinit std::atomic<const PoolRelease*> releaseAtDetach{nullptr};

}  // namespace

// Nothing is counted here: every use enters as this one.
struct ThreadUses {};
namespace {
constinit ThreadUses uncounted;
}  // namespace

// The pool's kept pointers, one per CPU slot (a slot serves the CPUs whose
// number leaves its index modulo their count), each alone on its line.
struct alignas(64) CpuPlace {
  KeptPlace kept{nullptr};
};
namespace {
constinit CpuPlace cpuPlaces[64];
}  // namespace

KeptPlace* KeptPlaceOf(ThreadUses*) noexcept {
  return &cpuPlaces[GetCurrentProcessorNumber() % std::size(cpuPlaces)].kept;
}

void ForEachKeptPlace(void (*visit)(KeptPlace& place) noexcept) noexcept {
  for (CpuPlace& place : cpuPlaces) visit(place.kept);
}

ThreadUses* EnterOpenSsl(const PoolRelease* release) noexcept {
  // Read first, so that calls after the first write nothing shared.
  if (releaseAtDetach.load(std::memory_order_relaxed) == nullptr) releaseAtDetach.store(release);
  // The attach hook initialised OpenSSL; this only reads its flag.
  return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1 ? &uncounted : nullptr;
}

void LeaveOpenSsl(ThreadUses*) noexcept {}

}  // namespace vorelin

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      constexpr std::uint64_t options = OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG;
      return OPENSSL_init_crypto(options, nullptr) == 1 ? TRUE : FALSE;
    }
    case DLL_THREAD_DETACH:
      OPENSSL_thread_stop();
      break;
    case DLL_PROCESS_DETACH:
      if (reserved == nullptr) {
        if (const vorelin::PoolRelease* release = vorelin::releaseAtDetach.load()) release->all();
        OPENSSL_cleanup();
      }
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
