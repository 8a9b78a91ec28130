#include "common/src/allocator.hpp"

#include <cstddef>  // tells __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace common {

// The allocator's defaults suit short programs, not one that receives for days with a dozen
// threads: an arena per thread, each keeping what it once held, and large blocks (FDT instances,
// carousel answers of megabytes) reused from the heaps after their first free, so resident memory
// climbs with every large answer. Two arenas, large blocks mapped and unmapped, and free heap
// tops given back keep it close to what is in use.
// Given back down to a cushion, though: a large document read, dropped and read again (a service
// list, an FDT every few seconds) would otherwise find its pages returned each time and fault
// them all in anew, which costs more than the reading. The cushion is bounded (at most one per
// arena), so memory stays flat.
void tune_allocator() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TOP_PAD, 32 * 1024 * 1024);
#endif
}

}  // namespace common
