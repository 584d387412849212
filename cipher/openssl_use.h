// SPDX-License-Identifier: MIT
// The library's uses of OpenSSL, kept apart from OpenSSL's exit clean-up.
#pragma once

#include <openssl/types.h>

namespace vorelin {

// Brackets every use of OpenSSL's cipher state, from setting up a context to
// freeing it. OpenSSL registers its clean-up with atexit when it is first
// initialised; the first EnterOpenSsl initialises OpenSSL and registers, after
// that, a handler of the library's own, which therefore runs first: it turns
// every later use away and waits for the uses under way to leave, so the
// clean-up never frees what a call is still reading.
//
// Returns false, having entered nothing, when the use is turned away (the
// process is exiting or has unloaded OpenSSL) or OpenSSL cannot initialise;
// the caller fails as it does when memory runs out. After true, the caller
// calls LeaveOpenSsl once when it is done with OpenSSL.
bool EnterOpenSsl() noexcept;
void LeaveOpenSsl() noexcept;

// AES-256-CBC as fetched from OpenSSL's default library context, kept for the
// module's life: fetched on the first call that needs it (threads that race
// there each fetch, one keeps its cipher and the others free theirs), then
// read without a lock. Only between EnterOpenSsl and LeaveOpenSsl. Returns
// null when the fetch fails (OpenSSL ran out of memory); a later call tries
// again. A context set up with it holds its own reference.
const EVP_CIPHER* Aes256Cbc() noexcept;

// Frees the cached cipher and forgets it. Only when no call can be using it
// and none can start: on Linux the exit handler below calls it at process
// exit (before OpenSSL's clean-up) and when the module is unloaded; on
// Windows the detach hook, before it cleans OpenSSL up.
void ReleaseAes256Cbc() noexcept;

}  // namespace vorelin
