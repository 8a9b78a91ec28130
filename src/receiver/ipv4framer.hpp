// Finds raw IPv4 datagrams sent back to back in a byte stream (a stream box's IP framing). A
// header is taken only with version 4, a header length of 20 bytes or more, a total length that
// holds the header, and a valid header checksum (RFC 791). A datagram is handed on once the
// header after it is valid too, or, when stray bytes follow it, when its UDP checksum (RFC 768)
// vouches for it: a datagram that a slip cut short or lengthened is dropped, never handed on
// with stray bytes in it. After a slip, the datagrams are found again at the first offset where
// kChain valid headers follow each other, each at the end of the one before: random bytes pass
// for one header about once in 10^6 offsets, for three never in practice.
//
// Like the TS framer it keeps no bytes: it looks at what its caller has queued and says how many
// to drop and whether a datagram starts after them. A search needs at most kChain datagrams of
// 65,535 bytes queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace skerrow::receiver {

class Ipv4Framer {
public:
    static constexpr std::size_t kChain = 3;
    static constexpr std::size_t kMinHeader = 20;

    struct Step {
        std::size_t skip = 0;  // bytes to drop first: no datagram starts in them
        std::size_t size = 0;  // then a datagram of this length; 0: none yet
    };
    // What the queued bytes hold; with too few bytes to tell, answers how many can go (perhaps
    // none). `end`: no byte follows them (the stream closed): the last datagram needs no header
    // after it.
    Step next(std::span<const std::uint8_t> queued, bool end = false);

    struct Found {
        std::size_t at = 0;
        std::size_t size = 0;  // the first datagram's length
        bool sure = false;     // false: too few bytes behind `at` queued to tell yet
    };
    // The first offset from `from` where kChain valid headers follow each other (at the end, as
    // many as there are up to the last byte); `at` the queue's length when no offset can.
    static Found find(std::span<const std::uint8_t> queued, std::size_t from = 0, bool end = false);

    enum class Header { Valid, Invalid, Short };
    // Whether a valid IPv4 header starts at `at` (Short: fewer than its bytes are queued), and
    // its total length when it does.
    static Header header_at(std::span<const std::uint8_t> queued, std::size_t at, std::size_t& total_length);
    // A UDP datagram (in IPv4) whose checksum is there and right.
    static bool udp_checksum_vouches(std::span<const std::uint8_t> datagram);

    bool locked() const { return locked_; }
    void reset() { locked_ = false; }

private:
    bool locked_ = false;
};

}  // namespace skerrow::receiver
