#include "base/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// What of glibc's malloc this relies on:
// - M_MMAP_THRESHOLD: a block below it is carved from the heap that sbrk grows, not mapped on
//   its own; setting it also turns off the threshold's own adjustment.
// - M_TRIM_THRESHOLD: free() gives the top of the heap back to the kernel only once that top
//   is larger than this.
// - The main arena is one contiguous sbrk heap: a block allocated when nothing free fits is
//   carved from its top, and freed it merges back into the top, which stays (by the trim
//   threshold), so the next allocations are carved from the same pages.
// - Transparent huge pages in "madvise" (or "always") mode back an advised 2 MiB-aligned range
//   with huge pages when it is first touched.
// Without these (another allocator, a kernel that never grants huge pages), PrepareHeap costs
// one early heap growth and nothing more.

namespace zorv {
namespace {

// A selection of 100,000 ids is a few MiB and becomes about four times that once parsed; far
// larger blocks are rare enough to be mapped on their own.
constexpr int kMmapThreshold = 256 << 20;
constexpr int kTrimThreshold = 512 << 20;

}  // namespace

void KeepHeap() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void ServeHeap() {
  // Setting the threshold also stops glibc from raising it (and the trim threshold with it)
  // each time a mapped block is freed, which would keep the next large blocks in the arenas.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
}

void ReleaseHeap() { malloc_trim(0); }

void PrepareHeap(size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // Past the mmap threshold malloc maps the block on its own instead of growing the heap, and
  // nothing is gained.
  constexpr size_t kMost = size_t{128} << 20;
  if (bytes < kHuge || bytes > kMost) return;
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // Allocated and freed at once: the block merges back into the top of the heap, which stays,
  // so the allocations that follow are carved from it.
  void* block = std::malloc(bytes);
  if (block == nullptr) return;
  std::free(block);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = after & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace zorv
