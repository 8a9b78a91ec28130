// Content decoders of received objects: gzip (RFC 1952), raw deflate (RFC 1951) and zlib
// (RFC 1950) streams fed block by block. Compressed bytes go into a fixed ring; `read` runs the
// stream decoder over it. zlib stays inside the .cpp.
//
// Memory: the ring and the read chunk are sized once from the first block but capped, so a
// crafted transfer length never sizes them; larger blocks simply pass through in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"

namespace flute {

class Decompress {
public:
    virtual ~Decompress() = default;
    // Puts compressed bytes into the input ring; answers how many it took (0 when full).
    virtual common::Result<std::size_t> write(std::span<const std::uint8_t> data) = 0;
    // Decoded bytes placed in `out`: 0 at the end of the stream (after `finish` for a truncated
    // one: an UnexpectedEof error); an error of kind WouldBlock when more input is needed; kind
    // InvalidData for a corrupt stream.
    virtual common::Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // No more input will come.
    virtual void finish() = 0;

    std::string debug() const { return "Decompress {  }"; }
};

// Smallest and largest input ring (bytes); the ring is twice the first block within these.
inline constexpr std::size_t kDecompressRingMin = 64 * 1024;
inline constexpr std::size_t kDecompressRingMax = 4 * 1024 * 1024;

// The decoder of a content encoding (none for Null), with a ring of twice `first_block_length`
// within the limits above. Nothing is written into it yet.
std::unique_ptr<Decompress> make_decompress(Cenc cenc, std::size_t first_block_length);

}  // namespace flute
