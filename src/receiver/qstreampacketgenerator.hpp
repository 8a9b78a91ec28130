// Reads the live NIP stream of a QStream satellite-to-IP box: one HTTP GET (redirects followed,
// up to five, http and https only) whose response body is an endless byte stream of either
// MPEG-TS packets carrying MPE (188 or 204 bytes) or raw IPv4 datagrams back to back. The framing
// is found over the first 64 KB: the first offset where TS packets lock (TsFramer) or a chain of
// valid IPv4 headers starts (Ipv4Framer) decides, and the bytes before it are skipped. Either
// framing finds its packets again after a slip, the skipped bytes counted. When bytes keep
// coming for kNoDatagram without a valid datagram, the statistics say why the stream yields
// nothing (`problem`), and after kSearchWindow of them the framing is looked for anew (a stall
// is none of this: no bytes come). Bytes that hold no datagram move no last packet time. IPv4
// datagrams are handed out one at a time, stamped with the wall-clock time of the call; that
// time is also the statistics' last packet time, and `connected_time` is when the box answered.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/src/loglimit.hpp"
#include "src/receiver/bytequeue.hpp"
#include "src/receiver/ipv4framer.hpp"
#include "src/receiver/packetgenerator.hpp"
#include "src/receiver/ts/tsframer.hpp"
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

    // Connects, follows redirects and checks the response status (2xx) and content type (a
    // document such as text/html is no stream). Errors of kind other: "Failed to create HTTP
    // client", "Failed to create request" (not an http/https URI), "Failed to execute request: "
    // and the cause (connection refused, no answer within the time-out, the HTTP status of an
    // answer that is not a success, a content type that is not a stream's, too many redirects,
    // the transfer library's message); of kind interrupted "Stopped while connecting" when
    // `cancel` was set.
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
    // The TS packet size once the framing is TS (188 or 204).
    std::size_t ts_packet_size() const { return ts_.packet_size(); }

    // The bytes the framing is looked for in before the stream is said to hold none.
    static constexpr std::size_t kSearchWindow = 64 * 1024;
    // A stream whose bytes keep coming this long without a valid datagram says so (`problem`);
    // after kSearchWindow of those bytes too, its framing is looked for anew.
    static constexpr std::chrono::seconds kNoDatagram{3};
    static constexpr int kMaxRedirects = 5;

private:
    QStreamPacketGenerator(Clock& clock, std::string uri, Options options, std::unique_ptr<HttpStream> http);
    void fill_queue();
    // The framing of the queued bytes, when they tell it.
    void find_framing();
    // The next datagram the queue holds, in the chosen framing.
    std::optional<Packet> take();
    std::optional<Packet> take_ts();
    std::optional<Packet> take_ip();
    std::optional<Packet> hand_out(std::span<const std::uint8_t> datagram);
    // Bytes that held no datagram; counted as skipped when `skipped`.
    void drop(std::size_t n, bool skipped);
    // After a call that handed nothing out: the framing looked for anew, the problem said.
    void judge_silence();
    std::string framing_text() const;

    Clock& clock_;
    std::string uri_;
    Options options_;
    std::unique_ptr<HttpStream> http_;
    PacketReaderInfo stats_;
    ByteQueue q_;  // received bytes not read yet
    std::vector<std::uint8_t> buf_;  // the datagram handed out (grows to the longest, at most 65,535 bytes)
    Framing framing_ = Framing::Unknown;
    ts::TsFramer ts_;
    Ipv4Framer ip_;
    ts::TsMpe mpe_;
    SystemTime pending_time_{};
    // The stream's end (closed, failed): the queue is read out first, then the status says why.
    bool input_ended_ = false;
    std::string end_reason_;
    bool refind_ = false;  // the chosen framing yields nothing: looked for anew
    // Since the last valid datagram (or the answer): when, and the bytes that held none.
    SystemTime last_valid_;
    SystemTime last_data_{};  // when bytes last came
    std::uint64_t bytes_without_ = 0;
    SystemTime last_refind_{};  // when the framing was last looked for anew, and the bytes by then
    std::uint64_t bytes_at_refind_ = 0;
    std::uint64_t searched_ = 0;  // bytes skipped while the framing is unknown
    common::log::Limiter slip_log_;
};

}  // namespace skerrow::receiver
