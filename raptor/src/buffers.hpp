// Block buffers reused from block to block on one thread. A receiver decodes a stream of blocks
// of similar sizes, one after the other, and each decoded block is copied out and dropped soon
// after; fresh pages for every block (faulted in and zeroed by the kernel) would cost more than
// the decoding's own copies. The decoders take their output block here and their owners give it
// back when they are done with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace raptor {

// A buffer of n bytes, contents unspecified (a recycled one when one is large enough).
std::vector<uint8_t> take_buffer(size_t n);
// Keeps the buffer for a later take_buffer on this thread (a few, up to 32 MB in all; others are
// freed).
void give_buffer(std::vector<uint8_t>&& buffer);

}  // namespace raptor
