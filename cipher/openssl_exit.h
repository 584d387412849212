// SPDX-License-Identifier: MIT
// The exit bracket: keeps the module's uses of OpenSSL apart from OpenSSL's
// clean-up (openssl_exit_posix.cpp: an exit handler; openssl_exit_windows.cpp:
// the DLL's detach hook). It knows only uses, counted per thread, and holds
// one pointer per thread for the pool, which frees what they point to.
#pragma once

#include <atomic>

namespace vorelin {

// The calling thread's count of its uses under way, as the bracket keeps it.
struct ThreadUses;

// One pointer the pool keeps between uses (its cipher context), or null.
using KeptPlace = std::atomic<void*>;

// How the bracket lets go of what the pool keeps of OpenSSL's.
struct PoolRelease {
  // Everything, once no use can be under way (exit, unload, DLL detach).
  void (*all)() noexcept;
  // What one place holds, empty afterwards: on POSIX as a thread that used
  // the module ends, inside a use of its own, unless uses are turned away.
  void (*place)(KeptPlace& place) noexcept;
};

// Enters, initialising OpenSSL on first use (no configuration file is read)
// and registering release (which must last) for the exit and for threads
// that end. Returns what LeaveOpenSsl takes, or null, nothing entered, when
// the use is turned away or OpenSSL cannot initialise.
ThreadUses* EnterOpenSsl(const PoolRelease* release) noexcept;
// Leaves a use that EnterOpenSsl entered, on the same thread.
void LeaveOpenSsl(ThreadUses* uses) noexcept;

// Where the use that EnterOpenSsl returned uses for keeps the pool's
// pointer, or null where it may keep nothing. On POSIX, in the thread's
// record, and only for a use that is its thread's only one inside (not one
// nested in a signal handler that interrupted another): no other use
// touches the place while it is inside, and the pool's release empties it
// as the thread ends, so that a context lives in the memory of the thread
// that uses it. On Windows, the slot of the CPU the thread runs on now,
// which other threads' uses take from and return to at the same time.
KeptPlace* KeptPlaceOf(ThreadUses* uses) noexcept;
#if defined(_WIN32)
inline constexpr bool keptPlacesShared = true;
#else
inline constexpr bool keptPlacesShared = false;
#endif

// Visits every place, heap records' too; only while no use can be under way
// or start (the release that the exit bracket runs).
void ForEachKeptPlace(void (*visit)(KeptPlace& place) noexcept) noexcept;

}  // namespace vorelin
