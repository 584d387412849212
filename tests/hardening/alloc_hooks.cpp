// SPDX-License-Identifier: MIT
#include "alloc_hooks.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include <openssl/crypto.h>

namespace vorelin::test::alloc {
namespace {

// Counts allocations, can make a chosen one fail, and shows blocks to an inspector before their
// memory is freed. Allocate and Release do this for operator new and delete; CryptoMalloc,
// CryptoRealloc and CryptoFree do it for OpenSSL once InstallCryptoHooks has registered them. Arm
// and Disarm bracket a measured stretch through these shared atomics, while the inspector and the
// list of OpenSSL blocks work whether armed or not.
std::atomic<bool> armed{false};
std::atomic<std::int64_t> newCount{0};
std::atomic<std::int64_t> liveNewCount{0};
std::atomic<std::int64_t> cryptoCount{0};
std::atomic<std::int64_t> newFailAt{0};
std::atomic<std::int64_t> cryptoFailAt{0};
std::atomic<bool> anyFailed{false};
std::atomic<ReleaseInspector> inspector{nullptr};

// True when this operator new call is the one to fail.
bool NextNewFails() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  // fetch_add gives the count before this call, so n is 1-based: with newFailAt 3, the call that
  // finds 2 gets n = 3 and fails. Later calls succeed again, and 0 never matches.
  const std::int64_t n = newCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n != newFailAt.load(std::memory_order_relaxed)) return false;
  anyFailed = true;
  return true;
}

bool NextCryptoAllocFails() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  const std::int64_t n = cryptoCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n != cryptoFailAt.load(std::memory_order_relaxed)) return false;
  anyFailed = true;
  return true;
}

void Inspect(const void* block) {
  if (block == nullptr) return;
  if (const ReleaseInspector look = inspector.load(std::memory_order_relaxed)) {
    // The usable size can exceed the size asked for, so the inspector may also see slack bytes at
    // the end.
    look(block, malloc_usable_size(const_cast<void*>(block)));
  }
}

void* Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (NextNewFails()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  void* block = nullptr;
  // Both branches give memory that std::free accepts, so Release needs no alignment.
  if (alignment <= alignof(std::max_align_t)) {
    // malloc(0) may return null, which would be taken for a failure below.
    block = std::malloc(size == 0 ? 1 : size);
  } else if (posix_memalign(&block, alignment, size == 0 ? alignment : size) != 0) {
    block = nullptr;
  }
  if (block == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (armed.load(std::memory_order_relaxed)) liveNewCount.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  // A block allocated before Arm but released while armed still subtracts one, which is how the
  // count goes negative.
  if (armed.load(std::memory_order_relaxed)) liveNewCount.fetch_sub(1, std::memory_order_relaxed);
  Inspect(block);
  std::free(block);
}

// OpenSSL's blocks carry a header that links them into a list of live
// blocks; a whole number of 16-byte units (32 bytes on 64-bit targets, 16 on
// 32-bit ones) keeps the alignment malloc gives.
struct alignas(16) CryptoHeader {
  CryptoHeader* prev;
  CryptoHeader* next;
  // Bytes OpenSSL asked for, without this header.
  std::size_t size;
};
static_assert(sizeof(CryptoHeader) % alignof(std::max_align_t) == 0);

std::atomic_flag cryptoListLock = ATOMIC_FLAG_INIT;
// Sentinel of a circular list: linked to itself when empty, so linking and unlinking need no null
// checks.
CryptoHeader cryptoList{&cryptoList, &cryptoList, 0};

struct CryptoListGuard {
  CryptoListGuard() {
    while (cryptoListLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~CryptoListGuard() { cryptoListLock.clear(std::memory_order_release); }
};

CryptoHeader* HeaderOf(void* block) { return static_cast<CryptoHeader*>(block) - 1; }

void* CryptoMalloc(std::size_t size, const char*, int) {
  if (NextCryptoAllocFails()) return nullptr;
  auto* header = static_cast<CryptoHeader*>(std::malloc(sizeof(CryptoHeader) + size));
  if (header == nullptr) return nullptr;
  header->size = size;
  const CryptoListGuard guard;
  header->prev = &cryptoList;
  header->next = cryptoList.next;
  cryptoList.next->prev = header;
  cryptoList.next = header;
  return header + 1;
}

void CryptoFree(void* block, const char*, int) {
  if (block == nullptr) return;
  CryptoHeader* header = HeaderOf(block);
  {
    const CryptoListGuard guard;
    header->prev->next = header->next;
    header->next->prev = header->prev;
  }
  // Runs after the block is unlinked and the lock dropped, but before the free, while its bytes
  // are still readable.
  if (const ReleaseInspector look = inspector.load(std::memory_order_relaxed)) look(block, header->size);
  std::free(header);
}

// A move to a new block, so that the old one passes the inspector first.
void* CryptoRealloc(void* block, std::size_t size, const char* file, int line) {
  if (block == nullptr) return CryptoMalloc(size, file, line);
  if (size == 0) {
    CryptoFree(block, file, line);
    return nullptr;
  }
  void* moved = CryptoMalloc(size, file, line);
  // As with realloc, the old block stays valid and listed on failure.
  if (moved == nullptr) return nullptr;
  const std::size_t old = HeaderOf(block)->size;
  // Copies the smaller size: shrinking 100 bytes to 40 copies 40.
  std::memcpy(moved, block, old < size ? old : size);
  CryptoFree(block, file, line);
  return moved;
}

}  // namespace

void Arm(std::int64_t failNew, std::int64_t failCrypto) {
  newCount = 0;
  liveNewCount = 0;
  cryptoCount = 0;
  newFailAt = failNew;
  cryptoFailAt = failCrypto;
  anyFailed = false;
  armed = true;
}

Counts Disarm() {
  // Stops counting before the totals are read.
  armed = false;
  return {newCount.load(), liveNewCount.load(), cryptoCount.load(), anyFailed.load()};
}

void SetReleaseInspector(ReleaseInspector look) { inspector = look; }

void InspectLiveCryptoBlocks() {
  const ReleaseInspector look = inspector.load();
  if (look == nullptr) return;
  // Held for the whole walk and not recursive: an inspector that makes OpenSSL allocate or free
  // here would spin forever.
  const CryptoListGuard guard;
  for (const CryptoHeader* header = cryptoList.next; header != &cryptoList; header = header->next) {
    look(header + 1, header->size);
  }
}

bool InstallCryptoHooks() { return CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) == 1; }

}  // namespace vorelin::test::alloc

using vorelin::test::alloc::Allocate;
using vorelin::test::alloc::Release;

// The replaceable global allocation functions, every form.
#include "../../common/replaceable_new_delete.inc"
