// One transfer of one object as a sequence of packet descriptions: the object cut into source
// blocks, a window of blocks FEC-encoded at a time, their symbols interleaved across the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/pkt.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/sender/block.hpp"
#include "flute/src/sender/filedesc.hpp"

namespace flute::sender {

class BlockEncoder {
public:
    static common::Result<BlockEncoder> make(std::shared_ptr<FileDesc> file, std::size_t window,
                                             bool close_object_wanted, std::uint16_t symbols_per_packet = 1);
    // The next packet, or nothing when the transfer is complete. `force_close` gives one last
    // packet with close-object set.
    std::optional<Pkt> read(bool force_close);
    // True when reading or encoding cut the object short.
    bool failed() const { return failed_; }

private:
    BlockEncoder() = default;
    void fill();
    bool all_blocks_done() const;

    std::vector<Block> blocks_;
    std::shared_ptr<FileDesc> file_;
    std::uint64_t read_offset_ = 0;
    SourceBlocks part_;
    std::size_t window_ = 1;
    std::uint16_t symbols_per_packet_ = 1;
    std::size_t next_block_ = 0;
    std::uint64_t source_bytes_given_ = 0;
    std::uint64_t packets_given_ = 0;
    std::uint32_t next_sbn_ = 0;
    bool exhausted_ = false;
    bool closed_ = false;
    bool close_object_wanted_ = false;
    bool failed_ = false;
};

}  // namespace flute::sender
