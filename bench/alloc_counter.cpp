// SPDX-License-Identifier: MIT
#include "alloc_counter.h"

#if defined(__GLIBC__) && !defined(VORELIN_BENCH_NO_ALLOC_COUNTER)
#define VORELIN_BENCH_COUNT_HEAP 1
#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace vorelin::bench {
namespace {

// Per thread, constant-initialised: reaching it never allocates.
struct Probe {
  bool open = false;
  std::uint64_t allocations = 0;
  std::uint64_t bytes = 0;
  std::int64_t live = 0;
  std::int64_t peak = 0;
};
thread_local Probe probe;

#ifdef VORELIN_BENCH_COUNT_HEAP
void NoteAllocation(void* p, std::size_t requested) {
  if (!probe.open || p == nullptr) return;
  ++probe.allocations;
  probe.bytes += requested;
  probe.live += static_cast<std::int64_t>(malloc_usable_size(p));
  if (probe.live > probe.peak) probe.peak = probe.live;
}

// Before the block is released, while its size can still be asked.
void NoteRelease(void* p) {
  if (!probe.open || p == nullptr) return;
  probe.live -= static_cast<std::int64_t>(malloc_usable_size(p));
}

bool ProbeOpen() { return probe.open; }
#endif

}  // namespace

bool HeapCounterActive() {
#ifdef VORELIN_BENCH_COUNT_HEAP
  return true;
#else
  return false;
#endif
}

void BeginHeapProbe() { probe = Probe{true, 0, 0, 0, 0}; }

HeapUse EndHeapProbe() {
  probe.open = false;
  return {probe.allocations, probe.bytes, static_cast<std::uint64_t>(probe.peak)};
}

}  // namespace vorelin::bench

#ifdef VORELIN_BENCH_COUNT_HEAP
// glibc's own allocator under its internal names; the replacements below only
// count and pass on.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  vorelin::bench::NoteAllocation(p, size);
  return p;
}

void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  vorelin::bench::NoteAllocation(p, count * size);
  return p;
}

void* realloc(void* old, std::size_t size) {
  if (!vorelin::bench::ProbeOpen()) return __libc_realloc(old, size);
  // Counted as a release and a new allocation; on failure the old block
  // stays, and is counted again.
  vorelin::bench::NoteRelease(old);
  void* p = __libc_realloc(old, size);
  if (p != nullptr) {
    vorelin::bench::NoteAllocation(p, size);
  } else if (size != 0 && old != nullptr) {
    vorelin::bench::NoteAllocation(old, 0);
  }
  return p;
}

void free(void* p) {
  vorelin::bench::NoteRelease(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  vorelin::bench::NoteAllocation(p, size);
  return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif
