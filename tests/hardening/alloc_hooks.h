// SPDX-License-Identifier: MIT
// Replacements for the global allocation functions and for OpenSSL's
// allocator, for test binaries that need to see every allocation: they count
// allocations while armed, can make the n-th one fail, and can look at every
// block as it is released. A binary that uses them links alloc_hooks.cpp and
// calls InstallCryptoHooks() first thing in main, before OpenSSL allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorelin::test::alloc {

struct Counts {
  std::int64_t news = 0;          // operator new calls while armed
  std::int64_t liveNews = 0;      // operator new blocks not yet deleted (may go negative)
  std::int64_t cryptoAllocs = 0;  // OpenSSL malloc and realloc calls while armed
  bool failed = false;            // an allocation was made to fail
};

// Starts counting from zero. The failNew-th operator new call (1-based) throws
// std::bad_alloc (nothrow forms return null), and the failCrypto-th OpenSSL
// allocation returns null; 0 fails nothing.
void Arm(std::int64_t failNew = 0, std::int64_t failCrypto = 0);
Counts Disarm();

// Called with every block just before it is released, whether armed or not:
// operator delete blocks and OpenSSL's blocks (realloc moves count as a release
// of the old block). Null turns it off.
using ReleaseInspector = void (*)(const void* block, std::size_t size);
void SetReleaseInspector(ReleaseInspector inspector);
// Passes every OpenSSL block still allocated to the inspector, as if released.
void InspectLiveCryptoBlocks();

// Routes OpenSSL's allocations through these hooks. Returns false when OpenSSL
// has already allocated, which is too late.
bool InstallCryptoHooks();

}  // namespace vorelin::test::alloc
