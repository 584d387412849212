// SPDX-License-Identifier: MIT
// The exit bracket: keeps the module's uses of OpenSSL apart from OpenSSL's
// clean-up (openssl_exit_posix.cpp: an exit handler; openssl_exit_windows.cpp:
// the DLL's detach hook). It knows only uses, counted per CPU slot.
#pragma once

namespace vorelin {

// How many slots uses are counted in; a slot serves the CPUs whose number
// leaves its index modulo this.
inline constexpr unsigned cpuSlots = 64;

// Frees what the caller keeps of OpenSSL's, once no use can be under way.
using ExitRelease = void (*)() noexcept;

// The slot of the CPU the caller runs on now: a hint, since a thread may move.
unsigned CurrentSlot() noexcept;

// Enters through slot, initialising OpenSSL on first use (no configuration
// file is read) and registering release for the exit. False, nothing
// entered, when the use is turned away or OpenSSL cannot initialise.
bool EnterOpenSsl(unsigned slot, ExitRelease release) noexcept;
// Leaves the slot that EnterOpenSsl returned true for, from any CPU.
void LeaveOpenSsl(unsigned slot) noexcept;

}  // namespace vorelin
