// SPDX-License-Identifier: MIT
// Every block the tool releases is overwritten first. Command-line parsing
// copies option values, a --password among them, into temporary strings the
// tool never sees; releasing memory is the one place that reaches all of them.
// The allocation functions are replaced as a set, so that every block is
// taken from and given back to malloc.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size == 0 ? 1 : size);
  } else if (posix_memalign(&block, alignment, size == 0 ? alignment : size) != 0) {
    block = nullptr;
  }
  if (block == nullptr && !nothrow) {
    throw std::bad_alloc();
  }
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  explicit_bzero(block, malloc_usable_size(block));
  std::free(block);
}

}  // namespace

#include "../common/replaceable_new_delete.inc"
