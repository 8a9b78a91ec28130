// The current pass (transmission) of one object or FDT instance of a session, and what a packet
// of it is: a copy the network made, a packet of that pass, the first packet of the sender's next
// pass, or a packet that only the packets after it can place (it waits for them). The rules are
// in this folder's README ("Passes"); the session receiver owns one tracker per object, from its
// first packet until object_timeout after its last one, and one `SenderOrder` per session.
//
// Memory: one bit per symbol received, per block capped at twice its source symbols plus 64 (its
// repair symbols), 1,024 bits per block and 64 blocks while the object's partition is not known,
// 256 blocks and 128 KiB in all (symbols beyond are not kept, never "held"); where the session's
// identifications vary, the mark of the datagram that brought each symbol, for this pass and the
// one before, for at most 16,384 symbols (128 KiB); each symbol's place in the sender's order
// and in this pass, for at most 16,384 symbols (128 KiB); at most 16 packets waiting, each a copy
// of its datagram.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "flute/src/common/alc.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/common/payloadid.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/receiver/clock.hpp"

namespace flute {

// What an object's packets, or a session's, have shown of the order in which its sender sends
// each block's symbols: rising, falling, or not shown (any other order, or too few packets yet).
// An object's own passes show it by moves one way in a row: a sender keeps its order for an
// object. Across objects, as a sender may keep a random order for each object and a few small
// objects may then all seem to go one way, only moves that carry on a run of their block count,
// from several objects, or one long run.
class SenderOrder {
public:
    enum class Direction : std::uint8_t { Unknown, Rising, Falling };
    // Moves one way in a row before that direction is taken; once moves both ways have been
    // seen, many more.
    static constexpr std::uint32_t kSeen = 12;
    static constexpr std::uint32_t kSeenAgain = 256;
    // Across objects: from this many objects, each move the second or later of its block's run.
    static constexpr std::size_t kObjects = 3;
    // Or from two, where one of them ran that many moves one way in a block (a small object's
    // pass cannot, so two small objects that happen to be sent one way do not count).
    static constexpr std::uint32_t kPairRun = 4;
    // Or, before any move the other way, one block's symbols that many moves in a row in one
    // pass from its first one (a random order of a block makes such a run once in tens of
    // thousands of passes).
    static constexpr std::uint32_t kLongRun = 8;

    // `across_objects`: a session's, which counts as said above.
    explicit SenderOrder(bool across_objects = false) : across_objects_(across_objects) {}
    Direction direction() const { return direction_; }
    // A move this way would change nothing: the direction is taken and no move went the other
    // way since.
    bool settled(bool up) const {
        return direction_ == (up ? Direction::Rising : Direction::Falling) && (up ? downs_ : ups_) == 0;
    }
    // A symbol taken after another of its block: above it (up) or below it; `run`: such moves
    // in a row in its block and pass (`from_first`: from the block's first symbol); `object`
    // tells objects apart.
    // `doubtful`: a move that may not be the sender's (see PassTracker::count).
    void move(bool up, std::uint32_t run, bool from_first, const void* object, bool doubtful = false);
    // The step of a stride from SBN 0, ESI 0 (over the blocks in turn, or through the whole
    // object) that an object's kept places showed (0: none yet): a block no longer than the
    // step is sent rising.
    std::uint32_t stride() const { return stride_; }
    void note_stride(std::uint32_t step) { stride_ = step; }
    // An object of one block of two symbols makes one move a pass, which tells nothing of its
    // order across objects; which of the two a whole pass sent first, where the pass began on its
    // own (the object's first received, after its pause), does. Taken where such passes of
    // three objects at least sent one first, and at most one in eight the other (a pass that
    // lost its first packet and took the next pass's votes so; passes of an order drawn afresh
    // go both ways soon, and each object's own passes must agree too).
    static constexpr std::uint32_t kPairShare = 8;
    void pair_pass(bool rising, const void* object);
    Direction pair_direction() const;

private:
    // Adds `object` to the first kObjects distinct ones seen.
    static void note_object(std::array<const void*, kObjects>& objects, std::size_t& n, const void* object) {
        const auto end = objects.begin() + static_cast<std::ptrdiff_t>(n);
        if (n < kObjects && std::find(objects.begin(), end, object) == end) objects[n++] = object;
    }
    bool across_objects_;
    std::uint32_t ups_ = 0;    // in a row, since the last move down
    std::uint32_t downs_ = 0;  // in a row, since the last move up
    bool turned_ = false;
    bool went_up_ = false, went_down_ = false;  // a move that way, counted or not, since one the other way
    std::array<const void*, kObjects> objects_{};  // those of the moves in a row
    std::size_t nb_objects_ = 0;
    std::uint32_t best_run_ = 0;  // the longest run of the moves in a row
    Direction direction_ = Direction::Unknown;
    std::uint32_t stride_ = 0;
    std::array<std::uint32_t, 2> pairs_{};  // falling, rising
    std::array<std::array<const void*, kObjects>, 2> pair_objects_{};
    std::array<std::size_t, 2> nb_pair_objects_{};
};

// Datagrams of a session whose identifications do not count up, by their bytes (and
// identification) and time: whether one the same came a short while ago. Where identifications
// never vary, the network's copy looks the same as the sender's own repetition, so only a copy's
// short delay can set it apart; where they vary without rising, it tells a copy of a datagram
// older than the pass before.
class RecentDatagrams {
public:
    static constexpr std::chrono::milliseconds kCopyDelay{50};
    static constexpr std::size_t kSize = 1024;
    // True when a datagram with these bytes came within kCopyDelay, or when so many came since
    // that the ring cannot tell.
    bool possible_copy(std::uint64_t key, SystemTime now) const;
    // True when a datagram with these bytes came within kCopyDelay, as far as the ring goes.
    bool seen(std::uint64_t key, SystemTime now) const;
    // The same, of a datagram that came before `before`.
    bool seen_before(std::uint64_t key, SystemTime now, SystemTime before) const;
    void add(std::uint64_t key, SystemTime now);
    void clear() { size_ = 0; }

private:
    struct Entry {
        std::uint64_t key = 0;
        SystemTime time{};
    };
    std::array<Entry, kSize> ring_{};
    std::size_t next_ = 0, size_ = 0;
};

// What the session knows of its datagrams when a packet arrives.
struct SessionView {
    SystemTime now{};
    // The input's own time at this packet: the time-out runs on it, so a stall of the whole input
    // ends no pass.
    InputTime input_now{};
    std::uint16_t ip_id = 0;        // the datagram's IPv4 identification
    bool ids_vary = false;          // the session's identifications have taken two values at least
    bool ids_rise = false;          // and they rise from one datagram to the next, but for a few
    bool ids_long_rise = false;     // and have done so over many datagrams (not by chance)
    std::uint16_t fingerprint = 1;  // of the datagram's length and first bytes (never 0)
    std::uint64_t key = 0;          // of the datagram's bytes and identification, for `recent`
    const RecentDatagrams* recent = nullptr;  // where identifications do not rise
    SenderOrder* order = nullptr;
    std::optional<SystemTime> silence_end;  // the newest datagram that came after a silence
    bool fdt_known = false;                 // an FDT instance of the session came whole before
    std::optional<std::chrono::nanoseconds> object_timeout;
};

class PassTracker {
public:
    enum class Verdict : std::uint8_t {
        Copy,       // the network's copy of a packet already taken: drop it
        Continues,  // a packet of the current pass (taken)
        NewPass,    // the first packet of the sender's next pass (taken as such)
        Waits,      // kept here until the packets after it tell where it belongs
        Earlier,    // a late packet of the pass before, sent before this pass began
    };
    // A packet as it came.
    struct Arrival {
        PayloadID pid;
        std::uint32_t n = 1;  // symbols it carries
        SystemTime time{};
        InputTime input{};
        std::uint16_t ip_id = 0;
        std::uint16_t fingerprint = 1;
    };
    // A packet that waited, given back when what follows placed it.
    struct Waiting {
        AlcPktCache pkt;
        Arrival at;
        bool held = false;       // its symbol was held by the pass when it came: a copy, or a restart
        bool into_pass = false;  // given back as a packet of the current (or the new) pass; else dropped
        bool ahead = false;      // far ahead of the pass: its bytes sent just before it began, or the pass before's late one
        bool pause = false;      // after the object's own pause, where the sender's order comes round
        bool after_decoded = false;  // sent after the newest packet of a pass that decoded (identifications rise)
        bool near = false;           // so, and waiting only as placed behind that packet
        bool stale = false;          // held, its same bytes over 50 ms old, behind the pass in a direction seen
        bool own_pause = false;      // after the object's own pause from the pass's newest
        bool pair = false;           // the first symbol of the session's order of two (see `pair_first`)
    };
    struct Outcome {
        Verdict verdict = Verdict::Continues;  // of the packet pushed
        // The packets that waited before it, in the order they came. With `begins`, the first
        // of them begins the new pass, and those `into_pass`, then the packet pushed, are its
        // packets; otherwise those `into_pass` are late packets of the current pass, to be taken
        // before the packet pushed, and the others copies.
        std::vector<Waiting> released;
        bool begins = false;
    };

    static constexpr std::uint32_t kDepth = 4;  // network reordering, in packets
    static constexpr std::size_t kMaxWaiting = 16;
    // Symbols held in a row, each of which may be the network's copy, that tell a sender starting
    // over where identifications do not.
    static constexpr std::ptrdiff_t kCopiesInARow = 3;
    static constexpr std::uint32_t kUnknownBlockBits = 1024;
    static constexpr std::uint32_t kUnknownBlocks = 64;
    static constexpr std::uint32_t kMaxMarks = 16384;
    // Places in the sender's order are kept that far apart, so that symbols first seen later fit
    // between them.
    static constexpr std::uint32_t kSpacing = 1024;
    // A pass shows it keeps the order of the passes before by as many moves forward, and at most
    // one move back for that many forward.
    static constexpr std::uint32_t kTrustMoves = 3;
    static constexpr std::uint32_t kBackShare = 4;
    static constexpr std::uint32_t kLongPass = 8;
    // A pass shows the order of the places kept before it ends by this many moves forward, at
    // most one back for that many.
    static constexpr std::uint32_t kAgreeInPass = 16;
    static constexpr std::uint32_t kBackShareInPass = 8;

    // The object's FEC parameters and length, once known: symbol length and block sizes.
    void learn(const Oti& oti, std::uint64_t transfer_length);
    bool learned() const { return learned_; }
    // The symbols a packet carries, from its payload (at least one).
    std::uint32_t symbols_in(const AlcPkt& pkt) const;

    // Classifies the packet and takes it: into the current pass, as the first of a new one, or
    // to wait; places the packets that waited before it.
    Outcome push(const AlcPkt& pkt, const PayloadID& pid, std::uint32_t nb_symbols, const SessionView& s);
    // Gives back the packets waiting, because the object's next packet will not come (the pass
    // ends, the input ends): those not held are late packets of the pass, the others copies.
    std::vector<Waiting> give_back() { return give_back(nullptr); }
    bool waiting() const { return !waiting_.empty(); }

    // Ends the packets' wait because the object's next packet will not come (the pass times out,
    // the input ends or starts over): those not held are late packets of the pass, the others
    // copies.
    Outcome flush();

    // The current pass decoded its object: what follows forward is its tail.
    void set_decoded() { decoded_ = true; }
    SystemTime last() const { return last_; }
    InputTime last_input() const { return last_input_; }

private:
    struct Block {
        std::vector<std::uint64_t> bits;        // symbols received in the pass, by ESI
        std::vector<std::uint32_t> marks;       // the datagram that brought each: id << 16 | fingerprint
        std::vector<std::uint32_t> prev_marks;  // the same in the pass before
        std::uint32_t high = 0;                 // highest ESI received
        std::uint32_t low = 0;                  // lowest
        std::uint32_t sources = 0;              // source symbols taken
        std::uint32_t source_high = 0;          // the highest of them and the lowest
        std::uint32_t source_low = 0;
        bool any = false;
        // The block's newest symbol in send order (by identification where they rise, else by
        // arrival): what the next symbol taken moves from.
        std::uint32_t front_esi = 0;
        std::uint16_t front_id = 0;
        bool front = false;
        bool last_up = false;  // the block's last move in the pass, and how many that way in a row
        std::uint32_t run = 0;
        std::uint32_t first_esi = 0;  // the block's first symbol in the pass
        bool whole_run = false;       // every move of the block in the pass went one way
        // The sender's order as its latest passes showed it: each symbol's place (0: not seen),
        // and its place in this pass, as the packets came.
        std::vector<std::uint32_t> ranks;
        std::vector<std::uint32_t> cur;
        std::vector<bool> guessed;  // placed just after the packet before it, not by a pass's order
        std::vector<bool> went_back;  // sent next after the packet before it, placed a little before that one
    };
    // A move counts once four more packets of the object came: the first packet of a pass whose
    // predecessor lost it goes back without being part of the order (told by a held symbol
    // coming next), and so does a late packet (told by the next packet of its block passing the
    // block's highest, or lowest, symbol).
    struct Move {
        bool up = false;
        std::uint32_t run = 1;      // moves this way in a row in its block and pass
        bool from_first = false;    // and they began at the block's first symbol
        bool small = false;         // within kDepth packets of the block's other end
        bool sources = false;       // from a source symbol to another
        std::uint32_t sbn = 0;
        std::uint32_t extreme = 0;  // that end when it came: highest for a move down, lowest for up
        std::uint8_t age = 0;
        bool live = false;
    };

    Outcome resolve(const AlcPkt& pkt, const Arrival& a, bool held, const SessionView& s);
    // The pass goes on: the packets waiting are given back to it (copies dropped), and the packet
    // is told afresh.
    Outcome go_on(const AlcPkt& pkt, const Arrival& a, const SessionView& s);
    Outcome classify(const AlcPkt& pkt, const Arrival& a, bool held, const SessionView& s);
    Outcome wait(const AlcPkt& pkt, const Arrival& a, bool held, Outcome out);
    Outcome wait_stale(const AlcPkt& pkt, const Arrival& a);  // see `stale_copy_behind`
    // The waiting packets and the one pushed begin the next pass.
    Outcome begin_with_waiting(const AlcPkt& pkt, const Arrival& a, const SessionView& s);
    Outcome begin_at_first_waiting(const SessionView& s);  // the first packet waiting begins a pass
    Outcome begin_with_tail(const Arrival& a, const SessionView& s);
    void take_tail(const AlcPkt& pkt, const Arrival& a, const SessionView& s);
    // Where identifications rise, a held symbol sent after the pass's newest but for the packet
    // it took last (kept), and before that one (all a short while apart).
    bool tail_first(const Arrival& a) const;
    Outcome new_pass(const Arrival& a, const SessionView& s, Outcome out, bool held_start);
    // With `s`, the packets that went on with the pass show the sender's order as they came.
    std::vector<Waiting> give_back(const SessionView* s);
    static Outcome just(Verdict v) {
        Outcome out;
        out.verdict = v;
        return out;
    }
    void start(const Arrival& a, const SessionView* s);
    // What a pass's first packet tells of where passes begin (the anchor, the pauses).
    // `near_pause`: after the object's gaps of a pause, under 50 ms too (identifications vary).
    void begin_at(const PayloadID& pid, const SessionView* s, bool after_pause, bool gap_before, bool anchor_held, bool near_pause);
    // The same told afresh from another first packet, as before the pass began.
    void begin_again(const PayloadID& pid, const SessionView* s);
    struct Begun {
        PayloadID anchor, pause, prev_pause, old_pause, start;
        std::uint32_t anchor_hits = 0, anchor_votes = 0, paused_at_anchor = 0;
        bool has_anchor = false, has_pause = false, has_prev_pause = false, pause_anchor = false, has_old_pause = false;
        bool back_to_old = false, has_start = false, start_on_its_own = false;
        bool after_pause = false, gap_before = false, anchor_held = false, near_pause = false;
        bool pending = false;  // the pass's second packet has not come yet (identifications rise)
    };
    Begun begun_{};
    // `s` absent: a late packet given back, whose mark and move are not noted.
    void take(const Arrival& a, const SessionView* s);
    void age_moves(const Arrival& a, SenderOrder* order, bool ids_rise);
    // The move a symbol taken makes from its block's newest one.
    void record_move(Block& b, const Arrival& a, std::uint32_t top, SenderOrder* session);
    // The moves not yet counted, when a new pass begins. After a symbol held (`held_start`), the
    // packets just before may have been the new pass's first ones, which its predecessor had
    // lost: those going against the others are not counted.
    void settle_moves(SenderOrder* order, bool held_start);
    bool held(const PayloadID& pid, std::uint32_t n) const;
    // The datagram is one the pass (or the one before) took: same identification and bytes.
    bool marked(const PayloadID& pid, std::uint32_t mark) const;
    bool has_mark(const PayloadID& pid) const;
    // The pass before took a datagram of this symbol (by its marks).
    bool before_took(const PayloadID& pid) const;
    // A symbol the pass before lacked, a few places after that pass's newest packet and within
    // the copies' delay of it.
    bool next_of_pass_before(const Arrival& a, bool marks_kept) const;
    std::uint32_t before_rank_ = 0;  // the place of the pass before's newest packet
    SystemTime before_last_{};      // and when it came
    // Behind the pass's symbols of its block in the sender's direction.
    bool back(const Arrival& a, SenderOrder::Direction d) const;
    // Far ahead of the pass in the sender's order, by the places or its block's symbols.
    bool far_ahead(const Arrival& a) const;
    // The places came from a pass begun at SBN 0, ESI 0, and this pass keeps them so far.
    bool from_first() const;
    // Behind the pass by the places, where they serve.
    bool behind_by_places(const Arrival& a, const SessionView& s) const;
    bool begins_at_anchor(const Arrival& a, const SessionView& s) const;
    // The first packet waiting is at the anchor, and this one lies on from it, short of the pass's
    // front, in the places.
    bool on_from_anchor_waiting(const Arrival& a) const;
    // SBN 0, ESI 0, which no pass placed, where the places count from ESI 1 (the passes began
    // there, not after the object's pauses) and the pass got to their end: the first symbol of a
    // sender whose order begins at ESI 0, which every pass received so far lacked. It waits: a
    // held symbol next tells that the sender started over there.
    bool first_unplaced(const Arrival& a, const SessionView& s) const;
    // The places count from SBN 0, ESI 1, where the passes began (not the object's pauses).
    bool counts_from_second() const { return anchored_ && !pause_anchor_ && anchor_.sbn == 0 && anchor_.esi == 1; }
    // The pass began where the sender's passes begin, so that a datagram sent before its first
    // (this one) is the pass before's.
    bool begins_where_passes_do(const PayloadID& pid, const SessionView& s) const;
    // The pass went past the symbol's place (known) already.
    bool passed_in_places(const PayloadID& pid) const;
    bool placed_at_least(std::uint32_t n) const;
    // The lowest and highest places (UINT32_MAX and 0 where none).
    std::pair<std::uint32_t, std::uint32_t> rank_range() const;
    // Behind the source symbols of its block that the pass took, in the sender's direction.
    bool behind_sources(const Arrival& a, const SessionView& s) const;
    // Ahead of the waiting packets of its block in the sender's direction.
    bool ahead_of_waiting(const Arrival& a, SenderOrder::Direction d) const;
    // The symbol's place in the sender's order, 0 where not known.
    std::uint32_t rank_of(const PayloadID& pid) const;
    bool guessed(const PayloadID& pid) const;  // its place a guess (first seen after a packet lost)
    // The order of the object's latest passes is the sender's and this pass keeps it so far.
    bool ordered() const;
    // Behind the pass in the sender's order: by the places of the latest passes where they hold,
    // else by the direction of each block's symbols.
    bool behind(const Arrival& a, const SessionView& s) const;
    // Ahead of the packets waiting, as a pass beginning at them would go on.
    bool goes_on_from_waiting(const Arrival& a, const SessionView& s) const;
    // Notes the place of a symbol taken in the pass (not for late packets); `next_sent`: sent next
    // after the pass's newest (identifications rise).
    void place(Block& b, const Arrival& a, bool next_sent);
    // At a pass's end: the pass's order confirms the places kept, or replaces them.
    void settle_order();
    void settle_places();
    // Turns the places so that the sender's order begins at the anchor.
    void anchor_ranks();
    // The places, of a one-block object's source symbols, go round rising from ESI 0 with one
    // turn, and the passes were cut at another symbol (see `rises_round_`).
    bool places_rise_round() const;
    void note_round();
    // The object's own order where it showed one, else the session's, else rising where the
    // places go round so and a pass kept them.
    SenderOrder::Direction direction(const SessionView& s) const {
        // Not for a small object whose kept places send its repair symbols first (see below): its
        // one move down each pass, from them to the source symbols, is no order of its symbols.
        if (own_order_.direction() != SenderOrder::Direction::Unknown && !sends_repair_first()) return own_order_.direction();
        if (s.order && s.order->direction() != SenderOrder::Direction::Unknown) {
            // Not for a small object whose kept places send its repair symbols first, where two
            // passes began at the first of them on their own: the session's rising order would
            // take its source symbols for the next pass's first.
            if (s.order->direction() == SenderOrder::Direction::Rising && sends_repair_first()) return SenderOrder::Direction::Unknown;
            return s.order->direction();
        }
        if (s.order && rises_in_stride(s.order->stride())) return SenderOrder::Direction::Rising;
        const bool kept = round_kept_ || agreed_ || short_kept_ > 0;
        const bool paused_there = pause_anchor_ || paused_at_anchor_ >= 2;
        return rises_round_ && kept && !paused_there ? SenderOrder::Direction::Rising : SenderOrder::Direction::Unknown;
    }
    void count(const struct Move& m, SenderOrder* session, bool held_start = false);
    bool possible_copy(const SessionView& s) const { return !s.recent || s.recent->possible_copy(s.key, s.now); }
    // Where identifications never vary, a held symbol whose same bytes came over 50 ms before,
    // behind the pass in the direction seen (or at the furthest symbol the pass took of a long
    // block) and not where passes begin: the network's copy, come late, or the sender starting
    // over at a pass that lost its first packets (what follows tells).
    bool stale_copy_behind(const Arrival& a, const SessionView& s) const;
    // The pass's first symbol, the one passes began at, or SBN 0, ESI 0 of a rising sender.
    bool where_passes_begin(const PayloadID& pid, SenderOrder::Direction d) const;
    // The packet after the stale one waiting (the only one) tells the sender started over there.
    bool restarts_at_stale(const Arrival& a, bool held, const SessionView& s) const;
    // What that packet tells: the stale one begins a pass, or the packet is a copy; nothing,
    // where the stale one was a copy (the caller goes on as without it).
    std::optional<Outcome> after_stale(const AlcPkt& pkt, const Arrival& a, bool held, const SessionView& s);
    std::uint32_t block_cap(std::uint32_t sbn) const;
    std::uint32_t block_limit() const;

    bool active_ = false;
    bool decoded_ = false;
    // The packet the pass took last, where identifications rise and it was sent after the pass's
    // newest: the next pass's first datagram may come after it (see `begin_with_tail`).
    std::unique_ptr<Waiting> tail_;  // (held apart, its buffer reused: a tracker is made for every object)
    bool tail_kept_ = false;
    bool tail_decoded_ = false;  // the pass had decoded before it
    bool took_earlier_ = false;  // the pass took a packet sent before its first (identifications rise)
    std::uint16_t tail_before_id_ = 0;  // the pass's newest before it
    std::uint32_t tail_taken_ = 0;
    bool learned_ = false;
    std::uint64_t symbol_length_ = 0;
    SourceBlocks partition_{};

    std::vector<Block> blocks_;
    std::uint16_t newest_id_ = 0;
    bool has_id_ = false;
    std::uint16_t first_id_ = 0;   // of the pass's first packet
    bool has_first_id_ = false;
    std::uint16_t before_id_ = 0;  // of the first packet of the pass before
    bool has_before_id_ = false;
    std::uint16_t prev_newest_id_ = 0;  // the newest of the pass before (where `has_before_id_`)
    std::uint32_t taken_ = 0;      // packets the pass took
    SystemTime last_{};
    SystemTime start_time_{};  // of the pass's first packet
    InputTime last_input_{};
    std::vector<Waiting> waiting_;
    std::array<Move, 4> moves_{};
    SenderOrder own_order_;
    // The order: places known, and confirmed by a pass that kept them.
    bool has_ranks_ = false;
    bool agreed_ = false;
    bool fresh_places_ = false;  // set by the pass before, from its own order
    std::uint32_t next_cur_ = 0;    // packets placed in this pass
    std::uint32_t front_rank_ = 0;  // the furthest place the pass reached, confirmed by the next
    std::uint32_t prev_rank_ = 0;   // the place of its newest packet
    bool prev_guessed_ = false;     // that place a guess (first seen after a packet lost)
    std::uint32_t first_rank_ = 0;  // and of its first packet placed
    bool went_back_ = false;        // which was behind the one before
    std::uint32_t fwd_ = 0, back_ = 0;  // its moves forward and back in the order
    std::uint32_t far_back_ = 0;        // of those back, further than the network moves packets
    // Back by more places than the network's reordering and a place or so wrong on either side
    // explain.
    static constexpr std::uint32_t kNetworkBack = 2 * kDepth * kSpacing;
    // Few moves back in the order: a quarter of those forward at most; of 32 places or more, half,
    // where a quarter at most went back further than the network moves packets.
    bool few_back() const {
        return back_ * kBackShare <= fwd_ || (places_span_ >= 32 * kSpacing && far_back_ * kBackShare <= fwd_ && back_ * 2 <= fwd_);
    }
    // The symbol each pass began with, and where the sender's order begins: the places are kept
    // from there (`anchored_`).
    PayloadID start_{};
    bool has_start_ = false;
    PayloadID anchor_{};
    bool has_anchor_ = false;
    bool anchored_ = false;
    bool pause_anchor_ = false;  // the anchor is where the object's packets came after its pause
    std::uint32_t anchor_hits_ = 0;  // passes begun at the anchor since, less those begun elsewhere
    static constexpr std::uint32_t kAnchorHits = 8;
    std::uint32_t anchor_votes_ = 0;  // passes begun at the anchor on their own (first, after a pause)
    bool start_on_its_own_ = false;  // the pass began the first or after the object's pause
    bool whole_start_ = false;  // so, and nothing was lost just before it
    std::uint32_t min_step_ = 0;  // the pass's smallest step in identifications between its packets
    std::uint32_t prev_min_step_ = 0;  // the same, of the last pass that had two packets
    std::uint32_t short_kept_ = 0;  // passes in a row too short to confirm the places, none against them
    std::uint32_t back_to_anchor_ = 0;  // moves back onto the anchor's symbol, in a pass begun elsewhere
    // Such passes in a row that went only forward but for those moves: passes cut after the
    // order's start go so.
    std::uint32_t short_turned_ = 0;
    static constexpr std::uint32_t kTurnedPasses = 3;
    bool ranks_from_first_ = false;  // the places came from a pass that began at SBN 0, ESI 0
    // A small object's passes cut at the wrong symbol go one way and back in each pass, so its
    // own moves never show that its sender rises: a rising sender whose first pass received
    // lost its first packets, or a capture begun within a pass, back to back. Its places still
    // go round from ESI 0 with one turn, as a rising order's do. Rising senders being the most
    // common, that is taken as rising once a pass kept the places (`round_kept_`), until places
    // in another order replace them; a kept order that happens to go so, whose first pass came
    // whole, is told no better by anything but a pause.
    bool rises_round_ = false;
    // The places, from SBN 0, ESI 0 on, are a stride over the blocks in turn (see
    // `settle_places`); 8 places at least, a sixteenth of them placed against it at most (of 32
    // or more, a quarter, where a sixteenth at most go back further than a few places). Or
    // they rise over three blocks or more in turn, as a rising sender cut elsewhere shows them.
    // `turned`: only where they count from another symbol. The stride's step (1 for rising), 0
    // where they are neither.
    std::uint32_t places_stride_round(bool turned = true) const;
    // The stride's step s, `least` at least (1: rising, never back to an earlier block), 0 where
    // they are none; with `over_object`, through the whole object's symbols numbered block
    // after block, each block's source symbols, then its repair symbols placed.
    std::uint32_t stride_step(bool turned, std::uint32_t least = 2, bool over_object = false) const;
    // A stride's step over the blocks in turn, else through the whole object (0: neither).
    std::uint32_t any_stride_step(bool turned) const;
    // An object of one block no longer than a stride's step, none of whose symbols taken lay
    // beyond it: a stride sends it rising (a sender may stride over several small blocks
    // together, which then go round interleaved).
    bool rises_in_stride(std::uint32_t step) const {
        return step != 0 && learned_ && partition_.nb_blocks == 1 && partition_.nb_source_symbols(0) <= step && top_esi_ < step;
    }
    std::uint32_t top_esi_ = 0;  // the highest ESI taken in any pass
    // Tells the session the stride its kept places form, counted from SBN 0, ESI 0.
    void tell_stride(const SessionView& s);
    // A symbol's place: where a pass placed it, else where a stride the places form puts it.
    std::uint32_t place_of(const PayloadID& pid) const;
    mutable std::uint32_t stride_ = 0;  // of the places, for this pass
    mutable bool stride_known_ = false;
    // Kept places that form a stride (`turned`: counting from another symbol) count from SBN 0,
    // ESI 0, unless the object's pauses showed another symbol than one a few places on from it.
    void anchor_stride(bool turned);
    // The places of a small object of one block put every repair symbol placed before every
    // source symbol placed (from `repair_from_`, the first repair symbol).
    bool repair_first_ = false;
    std::uint32_t repair_from_ = 0;
    bool places_repair_first() const;
    bool sends_repair_first() const {
        return repair_first_ && agreed_ && anchor_votes_ >= 2 && has_anchor_ && anchor_.sbn == 0 && anchor_.esi == repair_from_;
    }
    // The one block of an object of one block, once the places are known.
    const Block* one_block() const {
        return has_ranks_ && learned_ && partition_.nb_blocks == 1 && blocks_.size() == 1 ? &blocks_[0] : nullptr;
    }
    bool round_kept_ = false;
    // An object of one block of two symbols, as far as its packets went.
    bool two_symbols() const {
        return learned_ && partition_.nb_blocks == 1 && partition_.nb_source_symbols(0) <= 2 && top_esi_ <= 1 && blocks_.size() <= 1;
    }
    // Of such an object, a pass's end (`next`: the next pass's first packet) tells the object and
    // its session which symbol the pass sent first, where it began on its own and came whole
    // (see `SenderOrder::pair_pass`).
    void note_pair(const SessionView* s, SystemTime next);
    bool fdt_before_start_ = false;  // the session's FDT came whole before the pass began
    std::array<std::uint32_t, 2> own_pairs_{};  // falling, rising
    // The object's whole passes of two packets in a row that sent the same symbol first (begun on
    // their own or not), and which: a sender that draws a new order each pass seldom keeps one,
    // and an object may keep another order than its session's.
    std::uint32_t pair_kept_ = 0;
    bool pair_rising_ = false;
    // The packet is the first symbol of its session's order of two symbols, the pass holding only
    // the other: the next pass's first, its predecessor having lost it.
    bool pair_first(const Arrival& a, const SessionView& s) const;
    // Passes in a row that began at the anchor after the object's pause, shorter than 50 ms or
    // not: where the pauses are, the sender's order begins, not at ESI 0.
    std::uint32_t paused_at_anchor_ = 0;
    // The symbol the pause anchor was at before two pauses in a row moved it, and whether the
    // pass about to begin came back there.
    PayloadID old_pause_{};
    bool has_old_pause_ = false;
    bool back_to_old_ = false;
    // The symbols the object's packets came with after its own pause, the latest two; the mean
    // gap between the packets of the pass before.
    PayloadID pause_{}, prev_pause_{};
    bool has_pause_ = false, has_prev_pause_ = false;
    SystemTime::duration mean_gap_{};
    // The object's pauses the pass went on after, and how long they were together.
    SystemTime::duration paused_{};
    std::uint32_t pauses_ = 0;
    // The mean gap between the pass's packets, its pauses left out (taken_ > 1).
    SystemTime::duration pass_gap() const;
    // The longer of the pass's mean gap and the pass before's.
    SystemTime::duration usual_gap() const;
    // The packet comes more than `gaps` usual gaps after the pass's newest.
    bool after_gaps(const Arrival& a, std::uint32_t gaps) const;
    // The packet goes on in the places from the first packet that waits (and is not held).
    bool on_from_first_waiting(const Arrival& a, bool held) const;
    // The furthest place the pass reached (see `front_rank_`), or that of its only packet.
    std::uint32_t pass_front() const;
    // How far behind the pass's front, in places, a packet may be placed wrong.
    std::uint32_t place_margin() const;
    std::uint32_t places_span_ = 0;  // between the first place and the last
    // The packet comes after the object's own pause, and where the sender's order begins again.
    // By 16 of its usual gaps and 50 ms at least; or, in an order of no direction, by 8 where the
    // packets came after such a pause with one symbol twice in a row (a carousel that comes back
    // to the object there), which a gap from lost packets seldom repeats.
    bool after_own_pause(const Arrival& a, std::uint32_t gaps = kPauseGaps) const;
    static constexpr std::uint32_t kPauseGaps = 16;
    // Places enough that a pass of the object seldom loses all but one packet.
    static constexpr std::uint32_t kLargePlaces = 8;
    static constexpr std::uint32_t kShortPauseGaps = 8;
    std::uint32_t note_gaps(const SessionView* s) const {
        return s && direction(*s) == SenderOrder::Direction::Unknown ? kShortPauseGaps : kPauseGaps;
    }
    // Most of the waiting packets of a block (with `also`) lie between symbols the pass took.
    bool between_taken(const Arrival* also) const;
    bool comes_around(const Arrival& a, const SessionView& s) const;
    void note_pause(const PayloadID& pid, const SessionView* s);
    bool few_places_on(const PayloadID& from, const PayloadID& pid) const;
    // The places tell: the pass keeps them, or has one packet so far and they are confirmed.
    bool places_serve() const;
    // The pass keeps the places so far: 3 moves forward, at most one back for 4 forward.
    bool keeps_places() const { return fwd_ >= kTrustMoves && back_ * kBackShare <= fwd_; }
    // The anchor is the first symbol of a round of block 0, in a stride of `step`.
    bool anchored_at_round(std::uint32_t step) const { return has_anchor_ && anchor_.sbn == 0 && anchor_.esi < step; }
    // The sender's order begins at SBN 0, ESI 0, by the anchor (the first round of any stride).
    bool anchored_at_first() const { return anchored_at_round(1); }
};

}  // namespace flute
