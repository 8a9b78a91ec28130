// The current pass (transmission) of one object or FDT instance of a session, and what a packet
// of it is: a copy the network made, a packet of that pass (in order or late), or the first packet
// of the sender's next pass. The rules are in this folder's README ("Passes"); the session
// receiver owns one tracker per object, from its first packet until object_timeout after its
// last one.
//
// Memory: one bit per symbol received, per block capped at twice its source symbols plus 64 (its
// repair symbols), 1,024 bits per block and 64 blocks while the object's partition is not known,
// 256 blocks and 128 KiB in all. Symbols beyond the caps are not kept (never "held").
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "flute/src/common/alc.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/common/payloadid.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/receiver/clock.hpp"

namespace flute {

// What the session knows of its datagrams when a packet arrives.
struct SessionView {
    SystemTime now{};
    // The input's own time at this packet: the time-out runs on it, so a stall of the whole input
    // ends no pass.
    InputTime input_now{};
    std::uint16_t ip_id = 0;  // the datagram's IPv4 identification
    bool ids_vary = false;    // the session's identifications have taken two values at least
    std::optional<SystemTime> previous;     // the session's datagram before this one
    std::optional<SystemTime> silence_end;  // the newest datagram that came after a silence
    std::optional<std::chrono::nanoseconds> object_timeout;
};

class PassTracker {
public:
    enum class Verdict : std::uint8_t {
        Copy,       // the network's copy of a packet already taken: drop it
        Continues,  // a packet of the current pass (taken)
        NewPass,    // the first packet of the sender's next pass (taken as such)
    };
    // How far back a packet may come and still be a late packet of its pass, in packets.
    static constexpr std::uint64_t kDepth = 4;
    static constexpr std::size_t kRecent = 4;
    // Without identifications: a copy, or a reordered datagram, arrives within this.
    static constexpr std::chrono::milliseconds kAtOnce{1};
    static constexpr std::uint32_t kUnknownBlockBits = 1024;
    static constexpr std::uint32_t kUnknownBlocks = 64;

    // The object's FEC parameters and length, once known: symbol length and block sizes.
    void learn(const Oti& oti, std::uint64_t transfer_length);
    bool learned() const { return learned_; }
    // The symbols a packet carries, from its payload (at least one).
    std::uint32_t symbols_in(const AlcPkt& pkt) const;

    // Classifies the packet and takes it: into the current pass, or as the first of a new one.
    Verdict push(const PayloadID& pid, std::uint32_t nb_symbols, const SessionView& s);

    // The current pass decoded its object: what follows forward is its tail.
    void set_decoded() { decoded_ = true; }
    bool decoded() const { return decoded_; }
    SystemTime last() const { return last_; }
    InputTime last_input() const { return last_input_; }
    bool shuffled() const { return shuffled_; }

private:
    struct Block {
        std::vector<std::uint64_t> bits;  // symbols received in the pass, by ESI
        std::uint32_t high = 0;           // highest ESI received
        std::uint32_t count = 0;          // bits set
        bool any = false;
    };
    struct Recent {
        std::uint32_t sbn = 0;
        std::uint32_t esi = 0;
        SystemTime time{};
    };

    void start(const PayloadID& pid, std::uint32_t n, const SessionView& s);
    void take(const PayloadID& pid, std::uint32_t n, const SessionView& s);
    bool held(std::uint32_t sbn, std::uint32_t esi, std::uint32_t n) const;
    std::uint32_t block_cap(std::uint32_t sbn) const;
    std::uint32_t block_limit() const;
    // Bits set at or above `from` in block b.
    std::uint64_t count_from(std::uint32_t b, std::uint64_t from) const;
    // The packets of the pass that come after (sbn, esi, n) in the order that makes them fewest.
    std::uint64_t places_back(std::uint32_t sbn, std::uint32_t esi, std::uint32_t n) const;
    bool forward(std::uint32_t sbn, std::uint32_t esi) const;

    bool active_ = false;
    bool decoded_ = false;
    bool shuffled_ = false;
    bool learned_ = false;
    std::uint64_t symbol_length_ = 0;
    SourceBlocks partition_{};
    // Passes that began more than kDepth places back and went on past where the one before had
    // got to: a sender that shuffles, once seen twice (a rising sender would have lost more than
    // kDepth packets in a row twice, just after the first packet of a pass).
    static constexpr std::uint32_t kShufflesSeen = 2;
    std::uint32_t shuffles_seen_ = 0;

    std::vector<Block> blocks_;
    std::uint32_t max_sbn_ = 0;     // highest block received
    std::uint32_t round_esi_ = 0;   // the furthest packet in interleaved order: (first ESI, block)
    std::uint32_t round_sbn_ = 0;
    std::uint32_t max_symbols_ = 1;  // most symbols in one packet of the object
    std::uint16_t newest_id_ = 0;
    bool has_id_ = false;
    SystemTime last_{};
    InputTime last_input_{};
    std::array<Recent, kRecent> recent_{};
    std::size_t nb_recent_ = 0;
    // A pass that began by going back: where the pass before it had got to, for its next packet.
    struct Front {
        std::uint32_t max_sbn = 0;
        std::uint32_t high_at_max = 0;
        std::uint32_t round_esi = 0;
        std::uint32_t round_sbn = 0;
    };
    std::optional<Front> went_back_from_;
    std::uint32_t pass_packets_ = 0;
};

}  // namespace flute
