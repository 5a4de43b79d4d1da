#include "base/heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zorv {

void PrepareHeap(size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // Past this, malloc maps the block on its own instead of growing the heap (main.cc sets the
  // threshold), and nothing is gained.
  constexpr size_t kMost = size_t{128} << 20;
  if (bytes < kHuge || bytes > kMost) return;
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // Allocated and freed at once: the block merges back into the top of the heap, which stays
  // (main.cc keeps malloc from trimming it), so the allocations that follow are carved from it.
  void* block = std::malloc(bytes);
  if (block == nullptr) return;
  std::free(block);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = after & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace zorv
