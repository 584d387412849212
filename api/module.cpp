// SPDX-License-Identifier: MIT
// Load and unload. The Base64 alphabet is the module's only object of static
// lifetime: its constructor runs in the module's static initialisation, before
// the attach hook sees the process attach, and its destructor, registered at
// the same time, runs at unload after the hook has seen the process detach.

#include "api/module.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vorelin {
namespace {

// Built while the module loads. Running out of memory for these 65 bytes
// would end the process then, before any call could fail more gently;
// accepted for an allocation that small and that early.
// NOLINTNEXTLINE(cert-err58-cpp)
const std::string base64Alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

}  // namespace

const std::string& Base64Alphabet() { return base64Alphabet; }

}  // namespace vorelin

#if defined(_WIN32)
#include <cstdint>

#include <openssl/crypto.h>

// libcrypto is linked into the DLL. Left to itself it would register its
// cleanup with the process's C runtime, which calls it at process exit even
// after FreeLibrary has unmapped it, and would read a configuration file
// named by the host's environment. Initialise it without both, and clean it
// up here: per thread as threads end, and whole when the DLL is unloaded
// (not at process exit, where reserved is non-null and the system reclaims
// everything).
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
        OPENSSL_cleanup();
      }
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
