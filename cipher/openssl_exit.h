// SPDX-License-Identifier: MIT
// The exit bracket: keeps the module's uses of OpenSSL apart from OpenSSL's
// clean-up (openssl_exit_posix.cpp: an exit handler; openssl_exit_windows.cpp:
// the DLL's detach hook). It knows only uses, counted per thread.
#pragma once

namespace vorelin {

// How many slots the pool keeps contexts in; a slot serves the CPUs whose
// number leaves its index modulo this.
inline constexpr unsigned cpuSlots = 64;

// Frees what the caller keeps of OpenSSL's, once no use can be under way.
using ExitRelease = void (*)() noexcept;

// The slot of the CPU the caller runs on now: a hint, since a thread may move.
unsigned CurrentSlot() noexcept;

// The calling thread's count of its uses under way, as the bracket keeps it.
struct ThreadUses;

// Enters, initialising OpenSSL on first use (no configuration file is read)
// and registering release for the exit. Returns what LeaveOpenSsl takes, or
// null, nothing entered, when the use is turned away or OpenSSL cannot
// initialise.
ThreadUses* EnterOpenSsl(ExitRelease release) noexcept;
// Leaves a use that EnterOpenSsl entered, on the same thread.
void LeaveOpenSsl(ThreadUses* uses) noexcept;

}  // namespace vorelin
