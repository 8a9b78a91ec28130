// Replays an MPEG-TS file carrying MPE at a configured bitrate (a TS file has no timing the
// receiver trusts), paced by a token bucket, and hands out the decapsulated IPv4 datagrams
// stamped with the stream's own time: the time reading began plus the bits read up to the
// datagram's last TS packet over the bitrate, continuing across loops. A machine too busy to keep
// the pace then delays the datagrams but does not change their times.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/receiver/packetgenerator.hpp"
#include "src/receiver/tokenbucket.hpp"
#include "src/receiver/ts/tsmpe.hpp"

namespace skerrow::receiver::ts {

class TSFileGenerator final : public PacketGenerator {
public:
    static constexpr TokenBucket::u128 kPacketBits = 188 * 8;
    // Longest single sleep; longer waits (very low bitrates) are split across calls.
    static constexpr std::chrono::milliseconds kMaxSleepSlice{250};
    static constexpr std::string_view kNoPacket = "The TS file holds no complete 188-byte TS packet";

    // InvalidInput for a bitrate of 0 (nothing could pace the stream); the open error otherwise.
    static common::Result<std::unique_ptr<TSFileGenerator>> create(const std::string& path, std::uint64_t bitrate,
                                                                   bool enable_loop,
                                                                   Clock& clock = SystemClock::instance());

    // "Continue" while there is nothing to hand out; the end of the file ends the pass
    // (ConnectionReset: the receive loop calls reset()) when looping, the input (UnexpectedEof)
    // otherwise; a file without one whole packet fails (InvalidData).
    common::Result<Packet> next_packet() override;
    common::Result<void> reset() override;
    const PacketReaderInfo& get_stat() const override { return stats_; }

private:
    TSFileGenerator(Clock& clock, std::string path, std::uint64_t bitrate, bool enable_loop, std::FILE* file);

    struct FileCloser {
        void operator()(std::FILE* f) const { if (f) std::fclose(f); }
    };
    Clock& clock_;
    PacketReaderInfo stats_;
    std::string path_;
    TokenBucket bucket_;
    std::vector<std::uint8_t> packet_;
    TsMpe mpe_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    bool enable_loop_;
    SystemTime pending_time_{};
    // The stream's time: where it began and the TS packets read since, over every pass.
    SystemTime stream_start_;
    std::uint64_t packets_read_ = 0;
    std::uint64_t bitrate_;
    SystemTime stream_time() const;
};

}  // namespace skerrow::receiver::ts
