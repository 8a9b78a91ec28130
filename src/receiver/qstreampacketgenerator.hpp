// Reads the live NIP stream of a QStream satellite-to-IP box: one HTTP GET whose response body
// is an endless byte stream of either MPEG-TS packets carrying MPE or raw IPv4 datagrams back to
// back. The framing is decided once, from the first bytes: the TS sync byte repeating every 188
// bytes from any offset within the first two packets means TS (the bytes before it are skipped),
// anything else raw IPv4. IPv4 datagrams are handed out one at a time, stamped with the
// wall-clock time of the call; that time is also the statistics' last packet time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/receiver/packetgenerator.hpp"
#include "src/receiver/ts/tsmpe.hpp"

namespace skerrow::receiver {

class HttpStream;

struct QStreamOptions {
    std::chrono::seconds connect_timeout{30};
    // A stream that delivers nothing for this long fails as a read error.
    std::chrono::seconds idle_timeout{30};
    // Longest a single call waits for data before answering "Continue", so a stop request is
    // seen while the box is quiet.
    std::chrono::milliseconds wait_slice{250};
    // Set when the context is removed: a connection attempt still waiting for the box gives up
    // within a wait slice rather than after the time-outs.
    const std::atomic<bool>* cancel = nullptr;
};

class QStreamPacketGenerator final : public PacketGenerator {
public:
    using Options = QStreamOptions;

    // Connects and checks the response status (2xx). Errors of kind other: "Failed to create
    // HTTP client", "Failed to create request" (not an http/https URI), "Failed to execute
    // request: " and the cause (connection refused, no answer within the time-out, the HTTP
    // status of an answer that is not a success, the transfer library's message); of kind
    // interrupted "Stopped while connecting" when `cancel` was set.
    static common::Result<std::unique_ptr<QStreamPacketGenerator>> create(const std::string& uri,
                                                                          Clock& clock = SystemClock::instance(),
                                                                          Options options = {});
    static common::Result<std::unique_ptr<QStreamPacketGenerator>> create(const std::string& uri, Options options) {
        return create(uri, SystemClock::instance(), options);
    }
    ~QStreamPacketGenerator() override;

    common::Result<Packet> next_packet() override;
    common::Result<void> reset() override;
    const PacketReaderInfo& get_stat() const override { return stats_; }

    enum class Framing { Unknown, TS, IP };
    Framing framing() const { return framing_; }

    // Where the TS packets may start: offsets up to two packets into the stream are searched.
    static constexpr std::size_t kSyncSearch = 2 * 188;

    // First size of the hand-out buffer; it grows to the longest datagram handed out (at most
    // 65,535 bytes: the IPv4 total length is 16 bits).
    static constexpr std::size_t kInitialBuffer = 8192;

private:
    QStreamPacketGenerator(Clock& clock, std::string uri, Options options, std::unique_ptr<HttpStream> http);
    void fill_queue();
    void decide_framing();
    std::size_t queued() const { return q_.size() - head_; }
    const std::uint8_t* front() const { return q_.data() + head_; }
    void drop_front(std::size_t n);
    common::Result<Packet> next_ts();
    common::Result<Packet> next_ip();

    Clock& clock_;
    std::string uri_;
    Options options_;
    std::unique_ptr<HttpStream> http_;
    PacketReaderInfo stats_;
    std::vector<std::uint8_t> q_;  // received bytes; the unread ones start at head_
    std::size_t head_ = 0;
    std::vector<std::uint8_t> buf_;
    Framing framing_ = Framing::Unknown;
    ts::TsMpe mpe_;
    bool resyncing_ = false;
    SystemTime pending_time_{};
};

}  // namespace skerrow::receiver
