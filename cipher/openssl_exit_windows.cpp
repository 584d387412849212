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

#include <cstdint>

#include <openssl/crypto.h>

#include "cipher/openssl_exit.h"
#include "cipher/openssl_use.h"

namespace vorelin {

unsigned CurrentSlot() noexcept { return GetCurrentProcessorNumber() % contextSlots; }
bool EnterOpenSsl(unsigned) noexcept { return InitialiseOpenSsl(); }
void LeaveOpenSsl(unsigned) noexcept {}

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
        vorelin::ReleaseKeptCipherState();
        OPENSSL_cleanup();
      }
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
