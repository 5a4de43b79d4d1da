// Memory policy for a process that reads one large reply, renders it and ends, so that page
// faults on fresh heap pages do not dominate (glibc's malloc; elsewhere it costs nothing). Best
// effort, no errors; KeepHeap belongs to the start of main, PrepareHeap may run in any thread.
#pragma once

#include <cstddef>

namespace zorv {

/// Keeps freed memory in the process for reuse instead of handing big blocks back to the
/// kernel and faulting them in again. Call first thing in main, before any thread starts; only
/// for a process that ends after its command.
void KeepHeap();

/// The opposite policy, for a process that serves calls on several threads for a long time:
/// a block of 256 KiB or more is mapped on its own and unmapped when freed, and the threads
/// share at most four arenas, so that what one call took does not stay behind with the thread
/// that ran it. Call first thing in main, before any thread starts.
void ServeHeap();

/// Hands the free memory of every arena back to the kernel: for the end of a call that may
/// have read a large reply.
void ReleaseHeap();

/// Makes room for about `bytes` of coming allocations at the top of the heap, backed by huge
/// pages where the kernel allows it on request. Best effort: does nothing where it cannot help.
void PrepareHeap(size_t bytes);

}  // namespace zorv
