// SPDX-License-Identifier: MIT
// Heap use of one call: the benchmark binary replaces malloc and its family
// (operator new goes through malloc, and so does OpenSSL), counting on the
// calling thread only while a probe is open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorelin::bench {

struct HeapUse {
  std::uint64_t allocations = 0;  // malloc, calloc, realloc and aligned calls
  std::uint64_t bytes = 0;        // bytes requested by those calls, in total
  std::uint64_t peak = 0;         // most bytes live at once above the level at the start
};

// True when the counter is built in (not under a sanitizer).
bool HeapCounterActive();

// Counts the heap use of what runs on this thread between Begin and End.
void BeginHeapProbe();
HeapUse EndHeapProbe();

template <typename Call>
HeapUse MeasureHeapUse(Call&& call) {
  BeginHeapProbe();
  call();
  return EndHeapProbe();
}

}  // namespace vorelin::bench
