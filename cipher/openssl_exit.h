// SPDX-License-Identifier: MIT
// How the module keeps its uses of OpenSSL apart from OpenSSL's clean-up:
// on Linux an exit handler that waits for the uses under way
// (openssl_exit_posix.cpp), on Windows the DLL's detach hook
// (openssl_exit_windows.cpp). Only openssl_use.cpp calls these.
#pragma once

namespace vorelin {

// The context slot of the CPU the caller runs on now: a hint, since a
// thread may move to another CPU at any time.
unsigned CurrentSlot() noexcept;

// Enters the bracket through slot (below contextSlots), initialising OpenSSL
// on first use. Returns false, having entered nothing, when the use is
// turned away or OpenSSL cannot initialise. After true, the caller calls
// LeaveOpenSsl with the same slot once it is done with OpenSSL, wherever it
// runs by then.
bool EnterOpenSsl(unsigned slot) noexcept;
void LeaveOpenSsl(unsigned slot) noexcept;

// Marks OpenSSL's configuration as settled without reading a file (the
// library opens no files) and initialises it when it is not yet; a host that
// set OpenSSL up first keeps its set-up. Fails once OpenSSL is cleaned up.
bool InitialiseOpenSsl() noexcept;

}  // namespace vorelin
