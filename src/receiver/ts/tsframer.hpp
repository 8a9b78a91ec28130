// Finds the TS packets in a byte stream (ISO/IEC 13818-1): 188-byte packets, or 204-byte ones
// (188 bytes followed by 16 bytes of Reed-Solomon parity, which is dropped), from whatever offset
// the first one starts at.
//
// Locked on a packet size, a packet is taken where its sync byte is and two of the next three
// packets' follow it (one of them may be broken), or the next packet's does and is of the same
// PID (the slip may be in that one); a packet whose own sync byte is broken while
// the next ones are in step is dropped alone. (So a slip that inserts a whole number of packets'
// worth of bytes inside a packet reads as a broken sync byte, and that packet goes on.) A stream
// that has not sent the next packets yet holds the last ones back until it does. After a slip
// (bytes lost or inserted), the
// packets are found again at the first offset where the sync byte repeats every packet size: in
// the next packet, and in two at least of the three after it; typically from the packet after
// the slip's (or the one after that, when the first has the PID of none of the next four: a sync
// byte by chance one packet before the real ones locks too; at the very start of the input the
// first packet is taken as it is). The packet holding the slip is dropped, never handed on half
// shifted.
//
// The framer keeps no bytes: it looks at what its caller has queued and says how many to drop
// and whether a packet starts after them. Nothing it does grows with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/receiver/ts/tspkt.hpp"

namespace skerrow::receiver::ts {

class TsFramer {
public:
    static constexpr std::size_t kRsSize = 204;
    // The packets behind a candidate whose sync bytes are looked at, and how many of them must
    // carry one (the first of them always). Random bytes pass by chance about once in 256^3 / 3
    // sync bytes, so stray bytes hardly ever pass for packets (a false packet could start a
    // section on a PID of its own).
    static constexpr std::size_t kLockLook = 4;
    static constexpr std::size_t kLockMatches = 3;
    // The packets behind a packet in step whose sync bytes are looked at, and how many of them
    // must carry one: a slip passes for a packet in step by chance once in 256^2 / 3 slips (the
    // next packet's sync byte and PID by chance once in 256 × 8192).
    static constexpr std::size_t kStepLook = 3;
    static constexpr std::size_t kStepMatches = 2;
    // The most bytes a lock may look at, from the candidate's first byte.
    static constexpr std::size_t kLockSpan = kLockLook * kRsSize + 1;

    struct Step {
        std::size_t skip = 0;  // bytes to drop first: no packet starts in them
        std::size_t size = 0;  // then a packet of this length in the stream (188 or 204); 0: none yet
    };

    // What the queued bytes hold. `end`: no byte will follow them (the end of a file): a packet
    // then needs only the packets queued behind it in step. With no packet in sight, or too few
    // bytes to tell, answers how many bytes can go (perhaps none).
    Step next(std::span<const std::uint8_t> queued, bool end);

    // The first offset where packets of one of the sizes (`prefer` first) lock; `sure` false
    // when too few bytes behind it are queued to tell yet (`at` the queue's length when no
    // offset can lock).
    struct Found {
        std::size_t at = 0;
        std::size_t size = 0;
        bool sure = false;
    };
    static Found find(std::span<const std::uint8_t> queued, bool end, std::size_t prefer = TSPkt::kSize);

    bool locked() const { return locked_; }
    std::size_t packet_size() const { return size_; }
    // Forgets the lock (a source starting over); the packet size stays the one to try first.
    void reset() {
        locked_ = false;
        fresh_ = true;
    }

private:
    enum class Lock { Yes, No, Unknown };  // Unknown: too few bytes queued to tell yet
    static Lock lock_at(std::span<const std::uint8_t> q, std::size_t at, std::size_t size, bool end);
    Step step_in(std::span<const std::uint8_t> q, bool end);

    bool locked_ = false;
    bool fresh_ = true;  // nothing handed out or skipped since the start of the input
    std::size_t size_ = TSPkt::kSize;
};

}  // namespace skerrow::receiver::ts
