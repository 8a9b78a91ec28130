// MPE decapsulation (ETSI EN 301 192 clause 7): IP datagrams out of datagram_sections (table id
// 0x3E). The decapsulator locks on the first PID whose packets start such sections and yields one
// datagram per completed table whose sections pass their CRC_32: a datagram may be carried in
// several sections (section_number 0 to last_section_number), each with the whole datagram_section
// header, MAC_address_4..1 included, before its share of the datagram. A section that fails its
// CRC_32 or is cut by lost packets (a continuity break on the PID) is dropped and counted with
// the bytes of it that came. LLC/SNAP sections are skipped; scrambling and the checksum of sections
// without section_syntax_indicator are not checked.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "common/src/loglimit.hpp"
#include "src/receiver/ts/tspkt.hpp"
#include "src/receiver/ts/tssection.hpp"

namespace skerrow::receiver::ts {

struct MpeDatagram {
    std::array<std::uint8_t, 6> mac{};    // MAC_address_1 (most significant) to MAC_address_6
    std::span<const std::uint8_t> data;   // the datagram (and any stuffing after it)
};

class TsMpe {
public:
    TsMpe() = default;
    // Its section points at its fault log.
    TsMpe(const TsMpe&) = delete;
    TsMpe& operator=(const TsMpe&) = delete;

    static constexpr std::uint8_t kTableId = 0x3E;
    // MAC_address_4..1, after the 8-byte header of every section of a datagram.
    static constexpr std::size_t kMacBytes = 4;
    // A 188-byte packet holds at most 23 sections of the smallest valid size; pending datagrams
    // are capped well above that.
    static constexpr std::size_t kMaxPending = 64;

    // Feeds one packet and returns the first datagram it completes. A packet can complete more
    // than one (packed small sections): take the others with pop_datagram() before the next
    // push, which drops any left over. The view is valid until the next push or pop.
    std::optional<MpeDatagram> push_ts_packet(const TSPkt& pkt);
    std::optional<MpeDatagram> pop_datagram();
    bool has_pending() const { return !pending_.empty(); }

    // Drops the section in progress, the pending datagrams and the locked PID (a source's reset).
    void reset();
    // The input ends (a file's pass): a section still in progress is cut, and counted.
    void end_of_input();

    // What the sections dropped since the last call: those that failed their CRC_32 or were cut,
    // and the bytes of every section given up for it that the input held (the sources count
    // them as skipped bytes of the input).
    struct Drops {
        std::uint64_t bad_sections = 0;
        std::uint64_t bytes = 0;
    };
    Drops take_drops();
    std::optional<std::uint16_t> locked_pid() const { return locked_pid_; }

private:
    struct Pending {
        std::array<std::uint8_t, 6> mac;
        std::vector<std::uint8_t> bytes;  // assembled data; the datagram starts at byte 4
    };
    void harvest();
    // A continuity break: what was lost, and what to make of the bytes up to the next section start.
    void on_break(unsigned lost_packets);
    void count_tail(std::span<const std::uint8_t> bytes, bool up_to_a_start);

    std::optional<TSSection> section_;
    std::optional<std::uint16_t> locked_pid_;
    // The locked PID's continuity counter.
    bool cc_known_ = false;
    std::uint8_t last_cc_ = 0;
    // After a break, until the next section start: the bytes of the cut section still to come
    // (its length known), or none (the bytes there belong to a section whose start was lost,
    // counted once: `tail_counted_`).
    bool after_break_ = false;
    std::optional<std::size_t> tail_left_;
    bool tail_counted_ = false;
    std::size_t tail_ff_ = 0;  // 0xFF that ended the last packet: stuffing, or more of the section
    std::deque<Pending> pending_;
    std::vector<std::uint8_t> out_;
    common::log::Limiter llc_snap_log_;  // every section of a stream may be one
    SectionFaultLog faults_;
};

}  // namespace skerrow::receiver::ts
