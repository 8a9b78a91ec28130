#include "src/receiver/ts/tsfilegenerator.hpp"

#include <sys/stat.h>

#include <algorithm>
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
      file_(file),
      enable_loop_(enable_loop),
      stream_start_(clock.now()),
      bitrate_(bitrate) {}

SystemTime TSFileGenerator::stream_time() const {
    const auto bits = static_cast<unsigned __int128>(consumed_) * 8;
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

void TSFileGenerator::consume(std::size_t n) {
    queue_.consume(n);
    consumed_ += n;
    stats_.position = stats_.position.value_or(0) + n;
}

void TSFileGenerator::read_more() {
    std::vector<std::uint8_t>& buf = queue_.back();
    const std::size_t had = buf.size();
    buf.resize(had + kReadChunk);
    const std::size_t got = std::fread(buf.data() + had, 1, kReadChunk, file_.get());
    buf.resize(had + got);
    // The end of the file or a read error: what is queued is all this pass has.
    if (got < kReadChunk) eof_ = true;
}

common::Result<Packet> TSFileGenerator::next_packet() {
    // Datagrams that the previous packet completed beyond the first go out before reading on.
    if (auto more = mpe_.pop_datagram()) return Packet{more->data, pending_time_, LinkLayer::RawIp};

    const SystemTime t = clock_.now();
    bucket_.refill(t);
    // A packet's worth of tokens, and those of the bytes skipped before it.
    const TokenBucket::u128 cost =
        std::min<TokenBucket::u128>((framer_.packet_size() + unpaced_) * 8, TokenBucket::kCapacity);
    if (!bucket_.try_take(cost)) {
        auto wait = bucket_.wait_for(cost);
        if (wait > kMaxSleepSlice) wait = kMaxSleepSlice;
        clock_.sleep_for(wait);
        return continue_error();
    }
    unpaced_ = 0;
    // The tokens stay taken whatever follows: a failed read paces like a packet, so a missing
    // file does not spin.
    std::size_t skipped = 0;
    TsFramer::Step step;
    for (;;) {
        // Enough queued for the framer to judge: a packet and the sync bytes that lock it.
        if (!eof_ && queue_.size() < TsFramer::kLockSpan + TsFramer::kRsSize) read_more();
        step = framer_.next(queue_.view(), eof_);
        if (step.skip == 0 && step.size == 0) {
            // Nothing to take from what is queued: the end of the pass, or more to read.
            if (eof_) break;
            read_more();
            continue;
        }
        if (step.skip > 0) {
            if (skipped == 0) {
                slip_log_.warn(kTarget, "No TS packet at byte {} of {}, skipping to the next one",
                               stats_.position.value_or(0), path_);
            }
            consume(step.skip);
            skipped += step.skip;
            stats_.skipped_bytes += step.skip;
            unpaced_ += step.skip;
        }
        if (step.size > 0 || skipped >= kMaxSkipPerCall) break;
    }
    if (step.size == 0 && !eof_) return continue_error();
    if (step.size == 0) {
        // The end of the file, a trailing partial packet or a read error. A section the end cut
        // is lost with its bytes.
        mpe_.end_of_input();
        const auto drops = mpe_.take_drops();
        stats_.skipped_bytes += drops.bytes;
        stats_.bad_sections += drops.bad_sections;
        if (packets_in_pass_ == 0) {
            // Nothing to replay: an empty file is not reopened again and again.
            stats_.status = PackerReaderStatus::Error;
            stats_.error = std::string(kNoPacket);
            return common::IoError(common::IoErrorKind::InvalidData, std::string(kNoPacket));
        }
        if (!enable_loop_) {
            // Read to its end: finished, and the receive loop ends.
            stats_.status = PackerReaderStatus::Stopped;
            return common::IoError(common::IoErrorKind::UnexpectedEof, "End of file reached");
        }
        // The end of a pass: the receive loop resets the source and tells the receivers that
        // the input starts over (the sessions' FDT instances restart with it), as for a pcap.
        return common::IoError(common::IoErrorKind::ConnectionReset, "End of file reached");
    }
    std::copy_n(queue_.view().begin(), TSPkt::kSize, packet_.begin());
    consume(step.size);
    ++packets_in_pass_;
    auto pkt = TSPkt::create(packet_);
    if (!pkt) return continue_error();  // the framer hands out packets with their sync byte only
    auto d = mpe_.push_ts_packet(*pkt);
    const auto drops = mpe_.take_drops();
    stats_.skipped_bytes += drops.bytes;
    stats_.bad_sections += drops.bad_sections;
    if (d) {
        // When a datagram was last handed on, on the stream's time: null packets and stray
        // sections are no packet.
        pending_time_ = stream_time();
        stats_.last_packet_time = pending_time_;
        return Packet{d->data, pending_time_, LinkLayer::RawIp};
    }
    return continue_error();
}

common::Result<void> TSFileGenerator::reset() {
    common::log::info(kTarget, "Reset {}", path_);
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return common::IoError::from_errno(errno);
    file_.reset(f);
    queue_.clear();
    eof_ = false;
    packets_in_pass_ = 0;
    framer_.reset();
    stats_.filesize = file_size_or_zero(f);
    stats_.position = 0;
    stats_.loop_count = stats_.loop_count.value_or(0) + 1;
    mpe_.reset();
    stats_.status = PackerReaderStatus::Running;
    stats_.error.reset();
    return {};
}

}  // namespace skerrow::receiver::ts
