// SPDX-License-Identifier: MIT
// The library's uses of OpenSSL, kept apart from OpenSSL's exit clean-up.
#pragma once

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

}  // namespace vorelin
