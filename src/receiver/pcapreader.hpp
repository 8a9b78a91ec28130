// Classic pcap file reader (the libpcap "savefile" format): a 24-byte global header, then
// records of a 16-byte header and the captured bytes. Both byte orders, microsecond
// (0xa1b2c3d4) and nanosecond (0xa1b23c4d) time stamps. pcapng is refused with a message that
// says so. The reader works from one fixed buffer, hands records out as views into it and never
// allocates by a length read from the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/src/result.hpp"
#include "src/receiver/packetgenerator.hpp"

namespace skerrow::receiver {

enum class PcapTimeResolution { Micro, Nano };

struct PcapFileHeader {
    bool swapped = false;  // written in the other byte order than little-endian
    PcapTimeResolution resolution = PcapTimeResolution::Micro;
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    std::uint32_t snaplen = 0;
    std::uint32_t linktype = 0;  // LINKTYPE_* value (low 16 bits of the field)
};

struct PcapRecordHeader {
    std::uint32_t ts_sec = 0;
    std::uint32_t ts_frac = 0;  // microseconds or nanoseconds, as the file header says
    std::uint32_t caplen = 0;
    std::uint32_t origlen = 0;
};

inline constexpr std::size_t kPcapGlobalHeaderSize = 24;
inline constexpr std::size_t kPcapRecordHeaderSize = 16;
// No capture tool writes records above 256 KiB; a larger length means the file is corrupt.
inline constexpr std::uint32_t kPcapMaxCaplen = 262144;

// Parses and checks the global header (InvalidData with the reason when it is not classic pcap).
common::Result<PcapFileHeader> parse_pcap_header(std::span<const std::uint8_t> bytes);
// Link layer of a LINKTYPE_* value; Unsupported for the ones the receiver cannot strip.
common::Result<LinkLayer> link_layer_for(std::uint32_t linktype);
PcapRecordHeader parse_pcap_record_header(std::span<const std::uint8_t, kPcapRecordHeaderSize> bytes, bool swapped);
// Capture time of a record; none when the fraction is out of range (a fraction of a whole second
// or more is accepted only as a leap second, on a seconds value that ends a minute).
std::optional<SystemTime> pcap_record_time(const PcapRecordHeader& rec, PcapTimeResolution res);

class PcapReader {
public:
    static constexpr std::size_t kBufferSize = 65536;

    struct Block {
        enum class Kind { Header, Record } kind = Kind::Header;
        std::size_t size = 0;  // bytes of the file this block spans
        PcapRecordHeader record;
        std::span<const std::uint8_t> data;  // captured bytes of a record
    };
    enum class Outcome {
        Block,           // `block` is filled
        Eof,             // the file ended at a record boundary
        Incomplete,      // the buffer holds only part of the next record: refill()
        BufferTooSmall,  // the next record cannot fit in the buffer
        Truncated,       // the file ends inside its last record: `error` says where
        Error,           // corrupt file or read error: `error` says why
    };

    // Takes ownership of `file`, fills the buffer and checks the global header.
    static common::Result<PcapReader> open(std::FILE* file);
    static common::Result<PcapReader> open_path(const std::string& path);

    const PcapFileHeader& header() const { return header_; }

    // The global header first (once), then one record per call. Does not consume: call consume()
    // with the block's size before the next call.
    Outcome next(Block& block, std::string& error);
    void consume(std::size_t n);
    // Moves the unread bytes to the front and reads from the file into the free space; a read of
    // 0 bytes marks the file exhausted. A read error is ignored (the next call reports what the
    // buffer then holds).
    void refill();
    bool exhausted() const { return exhausted_; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { if (f) std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool exhausted_ = false;
    std::string read_error_;  // set by a failed read, cleared by a successful one
    bool header_yielded_ = false;
    PcapFileHeader header_;
};

}  // namespace skerrow::receiver
