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

const std::string base64Alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

}  // namespace

const std::string& Base64Alphabet() { return base64Alphabet; }

}  // namespace vorelin

#if defined(_WIN32)
// Nothing to set up or tear down per process or thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
