// SPDX-License-Identifier: MIT
// Load and unload. The module has no object that is built when it loads or
// released when it unloads: its tables are constant data in its image, so
// nothing of its own goes away while the process exits. What is left is the
// attach hook of the Windows DLL; elsewhere this file is empty.

#if defined(_WIN32)
#include <windows.h>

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
