// jemalloc's settings, read when the program starts (MALLOC_CONF in the environment adds to them).
// - thp:always: the heap in 2 MB pages where the system allows them. Every packet touches the
//   state of one of hundreds of sessions spread over the heap; with 4 KB pages most of those
//   touches miss the TLB as well as the cache.
// - narenas:4: fewer arenas than jemalloc's four per core, so that fewer partly used huge pages
//   are held.
#include <jemalloc/jemalloc.h>

const char* malloc_conf = "thp:always,metadata_thp:always,narenas:4";
