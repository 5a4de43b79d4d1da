// Heap preparation for a large reply. A reply of megabytes is parsed into hundreds of thousands
// of small allocations; each fresh 4 KiB page of the heap they land on costs a page fault, and
// faults, not parsing, then dominate. Growing the heap once up front and asking the kernel for
// huge pages there turns thousands of faults into a handful.
#pragma once

#include <cstddef>

namespace zorv {

/// Makes room for about `bytes` of coming allocations at the top of the heap, backed by huge
/// pages where the kernel allows it on request. Best effort: does nothing where it cannot help.
void PrepareHeap(size_t bytes);

}  // namespace zorv
