// SPDX-License-Identifier: MIT
// Load and unload. The module builds no object when it loads: its tables are
// constant data in its image. Its one resource is the AES-256-CBC cipher it
// fetches from OpenSSL on first use, released before OpenSSL is cleaned up
// (on Linux by the exit handler in cipher/openssl_use.cpp, which also runs
// when the module is unloaded). What is left is the attach and detach hook of
// the Windows DLL; elsewhere this file is empty.

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>

#include <openssl/crypto.h>

#include "cipher/openssl_use.h"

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
        vorelin::ReleaseAes256Cbc();
        OPENSSL_cleanup();
      }
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
