#include "src/receiver/ts/tsfilegenerator.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/src/log.hpp"

namespace skerrow::receiver::ts {

namespace {

constexpr std::string_view kTarget = "skerrow::receiver::ts::tsfilegenerator";

std::uint64_t file_size_or_zero(std::FILE* f) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

TSFileGenerator::TSFileGenerator(Clock& clock, std::string path, std::uint64_t bitrate, bool enable_loop,
                                 std::FILE* file)
    : clock_(clock),
      path_(std::move(path)),
      bucket_(bitrate, clock.now()),
      packet_(TSPkt::kSize, 0),
      file_(file),
      enable_loop_(enable_loop),
      stream_start_(clock.now()),
      bitrate_(bitrate) {}

SystemTime TSFileGenerator::stream_time() const {
    const auto bits = static_cast<unsigned __int128>(packets_read_) * kPacketBits;
    const auto ns = bits * 1'000'000'000u / bitrate_;
    return stream_start_ + std::chrono::duration_cast<SystemTime::duration>(
                               std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

common::Result<std::unique_ptr<TSFileGenerator>> TSFileGenerator::create(const std::string& path,
                                                                         std::uint64_t bitrate, bool enable_loop,
                                                                         Clock& clock) {
    if (bitrate == 0) {
        return common::IoError(common::IoErrorKind::InvalidInput, "The TS file bitrate must be greater than 0");
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return common::IoError::from_errno(errno);
    std::unique_ptr<TSFileGenerator> g(new TSFileGenerator(clock, path, bitrate, enable_loop, f));
    g->stats_.filesize = file_size_or_zero(f);
    g->stats_.position = 0;
    g->stats_.status = PackerReaderStatus::Running;
    return g;
}

common::Result<Packet> TSFileGenerator::next_packet() {
    // Datagrams that the previous packet completed beyond the first go out before reading on.
    if (auto more = mpe_.pop_datagram()) return Packet{more->data, pending_time_, LinkLayer::RawIp};

    const SystemTime t = clock_.now();
    bucket_.refill(t);
    if (!bucket_.try_take(kPacketBits)) {
        auto wait = bucket_.wait_for(kPacketBits);
        if (wait > kMaxSleepSlice) wait = kMaxSleepSlice;
        clock_.sleep_for(wait);
        return continue_error();
    }
    if (std::fread(packet_.data(), 1, packet_.size(), file_.get()) != packet_.size()) {
        // The end of the file, a trailing partial packet or a read error. The tokens stay
        // taken: a failed read then paces like a packet, so a missing file does not spin.
        if (stats_.position.value_or(0) == 0) {
            // Nothing to replay: an empty file is not reopened again and again.
            stats_.status = PackerReaderStatus::Error;
            stats_.error = std::string(kNoPacket);
            return common::IoError(common::IoErrorKind::InvalidData, std::string(kNoPacket));
        }
        if (!enable_loop_) {
            // Read to its end: finished, and the receive loop ends; a file that had packets
            // without the sync byte keeps its Error and the reason.
            if (stats_.status != PackerReaderStatus::Error) stats_.status = PackerReaderStatus::Stopped;
            return common::IoError(common::IoErrorKind::UnexpectedEof, "End of file reached");
        }
        // The end of a pass: the receive loop resets the source and tells the receivers that
        // the input starts over (the sessions' FDT instances restart with it), as for a pcap.
        return common::IoError(common::IoErrorKind::ConnectionReset, "End of file reached");
    }
    stats_.position = stats_.position.value_or(0) + packet_.size();
    ++packets_read_;
    auto pkt = TSPkt::create(packet_);
    if (!pkt) {
        // The first packet of the pass without the sync byte is the one named (a looped file
        // would otherwise show whichever packet the last statistics copy caught).
        if (stats_.status != PackerReaderStatus::Error) {
            stats_.status = PackerReaderStatus::Error;
            stats_.error =
                fmt::format("No TS sync byte (0x47) at byte {} of the file", *stats_.position - packet_.size());
        }
        return continue_error();
    }
    if (auto d = mpe_.push_ts_packet(*pkt)) {
        // When a datagram was last handed on: null packets and stray sections are no packet.
        stats_.last_packet_time = t;
        pending_time_ = stream_time();
        return Packet{d->data, pending_time_, LinkLayer::RawIp};
    }
    return continue_error();
}

common::Result<void> TSFileGenerator::reset() {
    common::log::info(kTarget, "Reset {}", path_);
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return common::IoError::from_errno(errno);
    file_.reset(f);
    stats_.filesize = file_size_or_zero(f);
    stats_.position = 0;
    stats_.loop_count = stats_.loop_count.value_or(0) + 1;
    mpe_.reset();
    stats_.status = PackerReaderStatus::Running;
    stats_.error.reset();
    return {};
}

}  // namespace skerrow::receiver::ts
