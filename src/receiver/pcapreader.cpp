#include "src/receiver/pcapreader.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace skerrow::receiver {

namespace {

constexpr std::uint32_t kMagicMicro = 0xa1b2c3d4;
constexpr std::uint32_t kMagicNano = 0xa1b23c4d;
constexpr std::uint32_t kPcapngBlock = 0x0a0d0d0a;

std::uint32_t rd32le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t rd32be(const std::uint8_t* p) {
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
}
std::uint32_t rd32(const std::uint8_t* p, bool swapped) { return swapped ? rd32be(p) : rd32le(p); }
std::uint16_t rd16(const std::uint8_t* p, bool swapped) {
    return swapped ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

}  // namespace

common::Result<PcapFileHeader> parse_pcap_header(std::span<const std::uint8_t> b) {
    using common::IoError;
    using common::IoErrorKind;
    if (b.size() >= 4 && rd32le(b.data()) == kPcapngBlock) {
        return IoError(IoErrorKind::InvalidData,
                       "pcapng files are not supported; convert to classic pcap first "
                       "(editcap -F pcap in.pcapng out.pcap)");
    }
    if (b.size() < kPcapGlobalHeaderSize) {
        return IoError(IoErrorKind::InvalidData, "Not a pcap file: shorter than the 24-byte pcap header");
    }
    PcapFileHeader h;
    const std::uint32_t le = rd32le(b.data());
    const std::uint32_t be = rd32be(b.data());
    if (le == kMagicMicro || le == kMagicNano) {
        h.swapped = false;
        h.resolution = le == kMagicNano ? PcapTimeResolution::Nano : PcapTimeResolution::Micro;
    } else if (be == kMagicMicro || be == kMagicNano) {
        h.swapped = true;
        h.resolution = be == kMagicNano ? PcapTimeResolution::Nano : PcapTimeResolution::Micro;
    } else {
        return IoError(IoErrorKind::InvalidData, fmt::format("Not a pcap file: unknown magic number 0x{:08x}", le));
    }
    h.version_major = rd16(b.data() + 4, h.swapped);
    h.version_minor = rd16(b.data() + 6, h.swapped);
    h.snaplen = rd32(b.data() + 16, h.swapped);
    // The upper bits of the link-type field carry FCS information in newer files.
    h.linktype = rd32(b.data() + 20, h.swapped) & 0xffff;
    if (h.version_major != 2) {
        return IoError(IoErrorKind::InvalidData,
                       fmt::format("Unsupported pcap version {}.{}", h.version_major, h.version_minor));
    }
    return h;
}

common::Result<LinkLayer> link_layer_for(std::uint32_t linktype) {
    switch (linktype) {
        case 0: return LinkLayer::BsdLoopback;   // LINKTYPE_NULL
        case 1: return LinkLayer::Ethernet;      // LINKTYPE_ETHERNET
        case 12: case 14: case 101: case 228:    // DLT_RAW on BSDs, LINKTYPE_RAW, LINKTYPE_IPV4
            return LinkLayer::RawIp;
        case 113: return LinkLayer::LinuxSll;    // LINKTYPE_LINUX_SLL
        case 276: return LinkLayer::LinuxSll2;   // LINKTYPE_LINUX_SLL2
        default: break;
    }
    return common::IoError(common::IoErrorKind::Unsupported,
                           fmt::format("Unsupported pcap link type {} (Ethernet, Linux cooked or raw IP "
                                       "captures are supported)",
                                       linktype));
}

PcapRecordHeader parse_pcap_record_header(std::span<const std::uint8_t, kPcapRecordHeaderSize> b, bool swapped) {
    return {rd32(b.data(), swapped), rd32(b.data() + 4, swapped), rd32(b.data() + 8, swapped),
            rd32(b.data() + 12, swapped)};
}

std::optional<SystemTime> pcap_record_time(const PcapRecordHeader& rec, PcapTimeResolution res) {
    // 64-bit arithmetic: a microsecond fraction times 1000 does not fit in 32 bits.
    const std::uint64_t ns = res == PcapTimeResolution::Nano ? std::uint64_t(rec.ts_frac)
                                                             : std::uint64_t(rec.ts_frac) * 1000u;
    if (ns > 1'999'999'999u) return std::nullopt;
    if (ns >= 1'000'000'000u && rec.ts_sec % 60 != 59) return std::nullopt;
    using namespace std::chrono;
    return SystemTime(duration_cast<SystemTime::duration>(seconds(rec.ts_sec) + nanoseconds(ns)));
}

common::Result<PcapReader> PcapReader::open_path(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return common::IoError::from_errno(errno);
    return open(f);
}

common::Result<PcapReader> PcapReader::open(std::FILE* file) {
    PcapReader r;
    r.file_.reset(file);
    r.buf_.assign(kBufferSize, 0);
    r.refill();
    // A short first read of a regular file means the file is that short; keep reading until the
    // header is in or the file ends, for pipes and the like.
    while (r.end_ < kPcapGlobalHeaderSize && !r.exhausted_ && r.read_error_.empty()) r.refill();
    if (r.end_ < kPcapGlobalHeaderSize && !r.read_error_.empty()) {
        return common::IoError(common::IoErrorKind::Other, r.read_error_);
    }
    auto h = parse_pcap_header(std::span<const std::uint8_t>(r.buf_.data(), r.end_));
    if (!h) return std::move(h).error();
    r.header_ = *h;
    return r;
}

PcapReader::Outcome PcapReader::next(Block& block, std::string& error) {
    const std::size_t avail = end_ - start_;
    if (!header_yielded_) {
        // open() checked that the header is in the buffer.
        header_yielded_ = true;
        block = Block{};
        block.kind = Block::Kind::Header;
        block.size = kPcapGlobalHeaderSize;
        return Outcome::Block;
    }
    if (avail == 0) {
        if (exhausted_) return Outcome::Eof;
        if (!read_error_.empty()) {
            error = "Read error: " + read_error_;
            return Outcome::Error;
        }
        return Outcome::Incomplete;
    }
    if (avail < kPcapRecordHeaderSize) {
        if (!exhausted_ && read_error_.empty()) return Outcome::Incomplete;
        if (!read_error_.empty()) {
            error = "Read error: " + read_error_;
            return Outcome::Error;
        }
        error = fmt::format("Truncated pcap record header at the end of the file ({} bytes)", avail);
        return Outcome::Truncated;
    }
    const auto rec = parse_pcap_record_header(
        std::span<const std::uint8_t, kPcapRecordHeaderSize>(buf_.data() + start_, kPcapRecordHeaderSize),
        header_.swapped);
    if (rec.caplen > kPcapMaxCaplen) {
        error = fmt::format("Corrupt pcap record: captured length {} exceeds {}", rec.caplen, kPcapMaxCaplen);
        return Outcome::Error;
    }
    const std::size_t need = kPcapRecordHeaderSize + rec.caplen;
    if (need > buf_.size()) return Outcome::BufferTooSmall;
    if (avail < need) {
        if (!exhausted_ && read_error_.empty()) return Outcome::Incomplete;
        if (!read_error_.empty()) {
            error = "Read error: " + read_error_;
            return Outcome::Error;
        }
        error = fmt::format("Truncated pcap record at the end of the file ({} of {} bytes)", avail, need);
        return Outcome::Truncated;
    }
    block.kind = Block::Kind::Record;
    block.size = need;
    block.record = rec;
    block.data = std::span<const std::uint8_t>(buf_.data() + start_ + kPcapRecordHeaderSize, rec.caplen);
    return Outcome::Block;
}

void PcapReader::consume(std::size_t n) {
    // The global header's 24 bytes are at the front of the buffer like any record.
    start_ += std::min(n, end_ - start_);
}

void PcapReader::refill() {
    if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ == buf_.size() || !file_) return;
    const std::size_t n = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_.get());
    if (n == 0) {
        if (std::ferror(file_.get())) {
            read_error_ = std::strerror(errno);
        } else {
            exhausted_ = true;
        }
        std::clearerr(file_.get());
    } else {
        read_error_.clear();
    }
    end_ += n;
}

}  // namespace skerrow::receiver
