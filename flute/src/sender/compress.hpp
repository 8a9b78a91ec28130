// Content encoding of sent objects and FDT instances: zlib (RFC 1950), raw deflate (RFC 1951)
// and gzip (RFC 1952), all at level 6.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"

namespace flute::sender {

// Fails with "Null compression ?" for Cenc::Null.
common::Result<std::vector<std::uint8_t>> compress_buffer(std::span<const std::uint8_t> data, Cenc cenc);
// Same encoder from a reader into a writer, reading 1 MiB at a time.
common::Result<void> compress_stream(std::istream& in, std::ostream& out, Cenc cenc);

}  // namespace flute::sender
