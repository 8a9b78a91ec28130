// The program's heap settings, in one place so that the program and the benchmarks that measure
// it run under the same allocator behaviour.
#pragma once

namespace common {

// Sets the C library allocator's arenas and thresholds for a long-running receiver (see the .cpp
// for why). Call once, first thing in main, before any thread starts. No effect off glibc.
void tune_allocator();

}  // namespace common
